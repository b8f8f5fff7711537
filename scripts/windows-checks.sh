#!/usr/bin/env bash
# What the Windows build does under Wine beyond its test programs, after scripts/windows-build.sh
# (and the Linux build in ./build, whose qrsflash serves the COM port): qrsflash.exe against the
# simulated device on a COM port (windows-com.sh), the window's picture with the windows platform
# plugin (windows-window.sh), the installer and the portable zip (windows-installer.sh). All three
# in one Wine prefix, one wineserver and one virtual X server, each timed.
#   windows-checks.sh [QT_PREFIX]      (by default the cached Qt for Windows)
set -euo pipefail
cd "$(dirname "$0")/.."
qt=${1:-$(scripts/qt-windows.sh)}
scripts/apt-install.sh nsis zip unzip xvfb x11-utils jq
. scripts/wine-session.sh
# Programs of a build tree work in the source folder unless told otherwise: these keep their
# settings and datasets in a folder of the run's own (a plain path is one on drive Z: under Wine).
work=$(mktemp -d)
export QRS_WORK_FOLDER=$work
trap 'wine_session_end; rm -rf "$work"' EXIT
wine_session_begin display
timed() {
  local start=$SECONDS
  "$@"
  echo "$1: $((SECONDS - start)) s"
}
timed scripts/windows-com.sh
timed scripts/windows-window.sh
timed scripts/windows-installer.sh build-win "$qt"
