#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no errors allowed) and installs it into a
# scratch root, where both programs must run and keep their files in the user's folders. As root
# it also installs the package for real, runs both programs from /usr/bin as root and as a user
# (neither may write there), purges it and checks that nothing of it is left.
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

# The real installation: one at a time on a machine, and only where it cannot replace a package
# someone installed.
[ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null 2>&1 || exit 0
exec 9>/tmp/varnoluxe-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' varnoluxe 2>/dev/null | grep -q ' installed'; then
  echo "varnoluxe is installed on this machine: the installation test is left out"
  exit 0
fi
marker="$scratch/before-install"
touch "$marker"
sleep 1
trap 'dpkg --purge varnoluxe >/dev/null 2>&1 || true; chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
dpkg -i "$deb" >/dev/null
installed() {  # who home: both programs as that user, with that home
  local home=$2 as=()
  [ "$1" = user ] && as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  mkdir -p "$home" && chmod 777 "$home"
  env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "${as[@]}" qrsflash identify --simulate >"$home/identify.txt"
  grep -q "^result: OK \[log: $home/.cache/qrsflash/_protocol_.log\]" "$home/identify.txt"
  rc=0
  env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "${as[@]}" timeout -s TERM 10 Varnoluxe || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]
  test -f "$home/.config/Varnoluxe/Varnoluxe.ini"
}
installed root "$scratch/root-home"
installed user "$scratch/user-home"
written=$( { find /usr /etc -newer "$marker" -type f 2>/dev/null; ls -d /usr/bin/Temp /usr/bin/Dataset 2>/dev/null; } \
          | grep -v -e 'icon-theme.cache$' -e 'mimeinfo.cache$' -e '^/etc/ld.so.cache$' || true)
for f in $(dpkg -L varnoluxe); do written=$(printf '%s\n' "$written" | grep -vx -e "$f" || true); done
if [ -n "$written" ]; then
  echo "the installed programs wrote beside their files:" >&2
  echo "$written" >&2
  exit 1
fi
dpkg --purge varnoluxe >/dev/null
left=$(find /usr /etc -newer "$marker" -path '*varnoluxe*' 2>/dev/null; ls -d /usr/bin/Temp /usr/bin/*.ini /usr/bin/Dataset /usr/lib/udev/rules.d/60-qrs480v-bridge.rules 2>/dev/null || true)
if [ -n "$left" ]; then
  echo "the purged package left:" >&2
  echo "$left" >&2
  exit 1
fi
echo "package installs, runs as root and as a user from /usr/bin and purges without a trace"
