#!/usr/bin/env bash
# A file system that fills up under export, dictionary stamping and the options file: each
# command must end in FAIL with the reason on the console, and every file that was there before
# must still be there, byte for byte; no empty or partial file may be left.
#   fulldisk.sh QRSFLASH DICTIONARY [RUNNER]
# RUNNER starts the program in a cross build (a Windows program under Wine, which names the
# build machine's files on drive Z:).
# The disk is a small tmpfs in a private mount namespace where one can be made (as root, or with
# user namespaces); elsewhere the same writes are refused by a file-size limit (ulimit -f), which
# the kernel applies below every library just like a full disk.
set -euo pipefail
qrsflash=$1 dict=$2 runner=${3:-}

if [ -z "${FULLDISK_MODE:-}" ]; then
  # Outside any build tree, or the copied program would take the source folder for its own.
  work=$(mktemp -d "${TMPDIR:-/tmp}/qrsfulldisk.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export FULLDISK_WORK=$work
  for ns in "unshare -m" "unshare -rm"; do
    if $ns mount -t tmpfs none "$work" 2>/dev/null; then
      FULLDISK_MODE=tmpfs $ns "$0" "$@"
      exit
    fi
  done
  FULLDISK_MODE=limit "$0" "$@"
  exit
fi
work=$FULLDISK_WORK

disk=$work/disk
mkdir -p "$disk"
if [ "$FULLDISK_MODE" = tmpfs ]; then
  size=$(( $(stat -c %s "$qrsflash") / 1024 + 256 ))
  mount -t tmpfs -o size=${size}k none "$disk"
fi
echo "full disk: $FULLDISK_MODE"

fail() { echo "FAILED: $*"; exit 1; }

# The program lives on the disk, so its options file and log do too.
mkdir -p "$disk/prog"
prog=$disk/prog/$(basename "$qrsflash")
cp "$qrsflash" "$prog"
named=${runner:+Z:}$disk   # an output path as the program names it
qrs() { ${runner:+"$runner"} "$prog" "$@"; }
qrs sim "$work/state.json" >/dev/null   # the simulator's state stays off the disk

# Files that must survive: a dictionary and an options file that lacks keys the tool reads
# (so reading them wants to write the defaults back), larger than the file-size limit.
cp "$dict" "$disk/Dict_Test.txt"
{ printf '[Notes]\r\n'; for i in $(seq 1 60); do printf 'line%02d=kept as it is, every byte of it\r\n' "$i"; done; } > "$disk/prog/qrsflash.ini"
cp "$disk/Dict_Test.txt" "$work/dict.orig"
cp "$disk/prog/qrsflash.ini" "$work/ini.orig"

# Fill the disk; with the file-size limit, files stay below 1 KiB instead.
run() {
  if [ "$FULLDISK_MODE" = tmpfs ]; then
    dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
    "$@"
  else
    (trap '' XFSZ; ulimit -f 1; "$@")
  fi
}
expect() {   # expect TEXT OUTPUT
  grep -qF -- "$1" <<<"$2" || fail "no \"$1\" in:"$'\n'"$2"
}
unchanged() {
  cmp -s "$1" "$2" || fail "$1 changed"
}

out=$(run qrs export --simulate="$work/state.json" --output "$disk/out.txt" 2>&1) && fail "export succeeded:"$'\n'"$out"
expect "result:FAIL" "$out"
expect "ERROR(901)=<$named/out.txt: " "$out"
[ ! -e "$disk/out.txt" ] || fail "export left $(stat -c %s "$disk/out.txt") bytes in out.txt"

out=$(run qrs export --simulate="$work/state.json" 2>&1) && fail "stamped export succeeded:"$'\n'"$out"
expect "result:FAIL" "$out"
[ -z "$(ls -A "$disk/prog/Dataset" 2>/dev/null)" ] || fail "stamped export left $(ls "$disk/prog/Dataset")"

out=$(run qrs dict stamp "$disk/Dict_Test.txt" 2>&1) && fail "dict stamp succeeded:"$'\n'"$out"
expect "cannot write the file ($disk/Dict_Test.txt: " "$out"
unchanged "$disk/Dict_Test.txt" "$work/dict.orig"

run qrs dict check "$disk/Dict_Test.txt" >/dev/null 2>&1 || true
unchanged "$disk/prog/qrsflash.ini" "$work/ini.orig"
unchanged "$disk/Dict_Test.txt" "$work/dict.orig"
[ -z "$(find "$disk" -name '*.ini.*' -o -name 'qt_temp*')" ] || fail "temporary files left: $(find "$disk" -name '*.ini.*' -o -name 'qt_temp*')"

# The protocol log on the full disk: the result line says it lacks lines. Past a file-size limit
# the program ends as it does on a full disk, not by the signal (exit 153), even when the shell
# does not ignore it (a Linux limit: Windows has none).
# (The old log goes first, or the new one would get its room.)
rm -f "$disk/prog/Temp/"_protocol_*.log
out=$(run qrs identify -v --simulate="$work/state.json" 2>&1) || true
expect "result: OK [log incomplete" "$out"
if [ "$FULLDISK_MODE" = limit ] && [ -z "$runner" ]; then
  rc=0
  out=$( (ulimit -f 1; qrs identify -v --simulate="$work/state.json") 2>&1) || rc=$?
  [ "$rc" -eq 0 ] || fail "identify past the file-size limit ended with $rc:"$'\n'"$out"
  expect "result: OK [log incomplete" "$out"
fi

# With room again, the same export succeeds.
rm -f "$disk/filler"
out=$(qrs export --simulate="$work/state.json" --output "$disk/out.txt" 2>&1) || fail "export with room failed:"$'\n'"$out"
expect "result:OK" "$out"
echo "full disk: nothing lost"
