#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no errors allowed) and installs it into a
# scratch root, where both programs must run and keep their files in the user's folders.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || scripts/setup.sh
cmake --build build
(cd build && cpack -G DEB >/dev/null)
deb=$(ls -t build/varnoluxe_*.deb | head -1)
echo "package: $deb"

lintian --tag-display-limit 0 "$deb" | tee build/lintian.txt
if grep -q '^E:' build/lintian.txt; then
  echo "lintian reports errors" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
dpkg-deb -x "$deb" "$scratch/root"
mkdir -p "$scratch/home"
bin="$scratch/root/usr/bin"
# An installed program's folder belongs to root and is not the user's to write; run as a user
# that cannot write it, as on a real machine.
chmod -R a-w "$scratch/root"
chmod 777 "$scratch/home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
run() { env -i HOME="$scratch/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "${as_user[@]}" "$@"; }

run "$bin/qrsflash" --version | grep -q "^qrsflash V[0-9][0-9]\.[0-9][0-9]"
run "$bin/qrsflash" identify --simulate | tee "$scratch/identify.txt"
grep -q '^VER=<' "$scratch/identify.txt"
grep -q "^result: OK \[log: $scratch/home/.cache/qrsflash/_protocol_.log\]" "$scratch/identify.txt"
run "$bin/qrsflash" provision --help >/dev/null
# A picture is written by the module qrsflash loads from the package's library folder.
run "$bin/qrsflash" icsp-id --simulate --map "$scratch/home/map.bmp" > "$scratch/map.txt"
grep -q "^MAP=" "$scratch/map.txt"
test -s "$scratch/home/map.bmp"
# The window program starts with its temporary folder (emptied again at its end) and its
# settings per user, and ends orderly on TERM.
rc=0
run timeout -s TERM 10 "$bin/Varnoluxe" || rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]
test -d "$scratch/home/.cache/Varnoluxe"
test -f "$scratch/home/.config/Varnoluxe/Varnoluxe.ini"
if find "$scratch/root" -newer "$deb" -type f | grep -q .; then
  echo "a program wrote into its installed folder:" >&2
  find "$scratch/root" -newer "$deb" -type f >&2
  exit 1
fi
echo "package installs and runs from a scratch root"
