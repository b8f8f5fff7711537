#!/usr/bin/env bash
# Set-up, build the two programs (only them, in one parallel build), and start the window with
# the simulated device. Without a display the command-line tour runs on the simulated device
# instead: identify, a LIVE update, identify again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --target Varnoluxe qrsflash
export VARNOLUXE_SIMULATOR="${VARNOLUXE_SIMULATOR:-1}"
# The programs of the build tree keep their settings and datasets in the source folder; the
# try-out keeps them in the build tree, so it leaves the checkout as it was.
export QRS_WORK_FOLDER="${QRS_WORK_FOLDER:-$PWD/build/work}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec build/src/Varnoluxe/Varnoluxe "$@"
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot open."
echo "Here is the command-line tour on the simulated device instead; each command can be run again"
echo "from $(pwd) as it is printed:"
q=build/src/cli/qrsflash
# The device's state stays in the build tree, so the commands below work on it after the tour;
# every tour starts with a fresh device.
state=build/tour/device.json
mkdir -p "$(dirname "$state")"
rm -f "$state"
step() { echo; echo "\$ $q $*"; "$q" "$@"; }
"$q" sim "$state" >/dev/null
echo
echo "A simulated QRS-480V in $state (qrsflash sim $state lists its settings)."
step identify --simulate="$state"
step update --simulate="$state"
step identify --simulate="$state"
echo
echo "More: $q --help, and the protocol log of the last command: $q log"
