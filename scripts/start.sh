#!/usr/bin/env bash
# Set-up, build the two programs (only them, in one parallel build), and start the window with
# the simulated device. Without a display the command-line tour runs on the simulated device
# instead: identify, a LIVE update, identify again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --target Varnoluxe qrsflash
export VARNOLUXE_SIMULATOR="${VARNOLUXE_SIMULATOR:-1}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec build/src/Varnoluxe/Varnoluxe "$@"
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot open."
echo "Here is the command-line tour on the simulated device instead:"
q=build/src/cli/qrsflash
state=$(mktemp -d)/device.json
trap 'rm -rf "$(dirname "$state")"' EXIT
step() { echo; echo "\$ qrsflash $*"; "$q" "$@"; }
step sim "$state"
step identify --simulate="$state"
step update --simulate="$state"
step identify --simulate="$state"
