#!/usr/bin/env bash
# Runs a program of the Windows build under Wine: the Windows build's CMAKE_CROSSCOMPILING_EMULATOR
# (test discovery and ctest) and the Windows scenarios use it.
#   wine-run.sh QT_PREFIX PROGRAM.exe [ARGUMENTS...]
# The Qt libraries and plugins and the compiler's runtime libraries are found where they were
# built, so a test program needs none of them next to it. The Wine prefix is the caller's
# WINEPREFIX (scripts/windows.sh makes one per run).
set -euo pipefail
qt=$1
shift
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
dlls=$(windows_path "$qt/bin")
for dll in libstdc++-6.dll libwinpthread-1.dll; do
  dlls+=";$(windows_path "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")"
done
export WINEPATH="$dlls${WINEPATH:+;$WINEPATH}"
export QT_PLUGIN_PATH
QT_PLUGIN_PATH=$(windows_path "$qt/plugins")
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
