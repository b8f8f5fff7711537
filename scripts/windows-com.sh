#!/usr/bin/env bash
# qrsflash.exe under Wine on a COM port: the Linux qrsflash serves the simulated device on a
# pseudo-terminal, the Wine prefix's COM5 is a link to it and the registry's serial-port list
# names it, as the serial driver would. The Windows tool lists the port, identifies the device,
# exports a dataset, imports a changed one and runs a LIVE update. What the device took is then
# checked from Linux (identify over the terminal, the state file), not by the tool's own word.
#   windows-com.sh [LINUX_QRSFLASH WINDOWS_QRSFLASH.exe WINE_RUNNER]
# By default the programs of ./build and ./build-win (scripts/windows-build.sh) and the latter's
# runner. It runs in the caller's Wine prefix, or in one of its own (scripts/wine-session.sh).
set -euo pipefail
here=$(dirname "$0")
linux=$(realpath "${1:-$here/../build/src/cli/qrsflash}")
exe=$(realpath "${2:-$here/../build-win/src/cli/qrsflash.exe}")
runner=$(realpath "${3:-$here/../build-win/wine-run}")
. "$here/wine-session.sh"
work=$(mktemp -d)
server=""
stop_server() {
  if [ -n "$server" ]; then kill -INT "$server" 2>/dev/null || true; wait "$server" || true; server=""; fi
}
trap 'stop_server; rm -f "${WINEPREFIX:-/nonexistent}/dosdevices/com5"; rm -rf "$work"; wine_session_end' EXIT
wine_session_begin
cd "$work"
fail() { echo "COM scenario: $*" >&2; exit 1; }

# One command of the Windows tool; its output is kept in out.txt and must hold every text given.
win() {
  local rc=0 texts=()
  while [ "$1" != "--" ]; do texts+=("$1"); shift; done
  shift
  "$runner" "$exe" "$@" > out.txt 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat out.txt; fail "qrsflash.exe $* ended with $rc"; }
  for t in "${texts[@]}"; do
    grep -qF -- "$t" out.txt || { cat out.txt; fail "qrsflash.exe $*: no \"$t\""; }
  done
}
# The line of one parameter ID in a dataset file.
param_line() { grep -E "^[0-9]+,$2," "$1"; }

"$linux" sim state.json >/dev/null
"$linux" serve-sim --state state.json --link "$work/pty" > serve.txt 2>&1 &
server=$!
for _ in $(seq 100); do [ -e pty ] && break; sleep 0.1; done
[ -e pty ] || { cat serve.txt; fail "serve-sim gave no terminal"; }
ln -sfn "$(readlink pty)" "$WINEPREFIX/dosdevices/com5"
wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial4' /t REG_SZ /d COM5 /f >/dev/null

win COM5 -- ports
grep -qx COM5 out.txt || { cat out.txt; fail "ports does not list COM5 on a line of its own"; }
win "VER=<G10.31>" "PRJ=<QRS-480V>" "SER=<000042>" -- identify --device COM5
# The system's own name of the port, as COM10 and above must be given on Windows.
win "result: OK" -- export --device '\\.\COM5' --output plain.txt
param_line plain.txt 1002 | grep -q ',0x05,5,"5",' || fail "unexpected export: $(param_line plain.txt 1002)"
sed 's/,1002,0x05,5,"5",/,1002,0x07,7,"7",/' plain.txt > changed.txt
win "result: OK" -- import --setup --device COM5 changed.txt
win "MODE=<LIVE>" "RESULT SUCCESS" -- update --device COM5

# The device as Linux sees it: the new firmware answers, the imported value is stored.
"$linux" identify --device "$work/pty" > linux.txt || { cat linux.txt; fail "identify from Linux failed"; }
grep -q "VER=<G10.32>" linux.txt || { cat linux.txt; fail "the device does not run the new firmware"; }
stop_server
contrast=$(jq -r '.data["params.values"]["1002"] // "0"' state.json)
[ "$((16#$contrast))" -eq 7 ] \
  || fail "the state file does not hold the imported contrast: $(jq -c '.data["params.values"]' state.json)"
echo "COM scenario under Wine: ports, identify, export, import and a LIVE update on COM5 (checked from Linux)"
