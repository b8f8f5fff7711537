#!/usr/bin/env bash
# A picture of the window of the Windows build, with Wine's own windows platform plugin on a
# virtual X server, taken as the Linux test takes it off screen (varnoluxe_shot).
#   windows-window.sh [BUILD_DIR [PICTURE.png]]
# By default ./build-win (scripts/windows-build.sh) and BUILD_DIR/varnoluxe-window-windows.png
# (docs/window-windows.png is a copy of it). It runs in the caller's Wine prefix and display, or
# in its own (scripts/wine-session.sh).
set -euo pipefail
here=$(dirname "$0")
build=$(realpath "${1:-$here/../build-win}")
picture=$(realpath -m "${2:-$build/varnoluxe-window-windows.png}")
. "$here/wine-session.sh"
trap wine_session_end EXIT
wine_session_begin display
rm -f "$picture"
QT_QPA_PLATFORM=windows timeout 300 "$build/wine-run" "$build/src/Varnoluxe/varnoluxe_shot.exe" "$picture"
test -s "$picture" || { echo "window picture: none written" >&2; exit 1; }
echo "window picture (windows platform plugin): $picture"
