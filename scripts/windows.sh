#!/usr/bin/env bash
# The Windows version, built and tested from this Debian machine: Qt for Windows (built once and
# cached, scripts/qt-windows.sh), both programs, the libraries and every test cross-built with
# mingw-w64 into ./build-win; the whole suite under Wine; qrsflash.exe against the simulated
# device on a COM port; a picture of the window with the windows platform plugin; the installer
# and the portable zip, installed, run and removed under Wine.
# Runs after the Linux build (scripts/test.sh calls it): the COM port is served by the Linux
# qrsflash. Everything runs in one Wine prefix made for this run, under one wineserver.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/apt-install.sh mingw-w64 wine wine64 nsis zip unzip xvfb x11-utils jq
[ -x build/src/cli/qrsflash ] || scripts/setup.sh

qt=$(scripts/qt-windows.sh)
run=(scripts/wine-run.sh "$qt")

# One virtual X server, one Wine prefix and one wineserver for the whole run: Wine's desktop
# process stays with the display it started on.
scratch=$(mktemp -d)
xvfb=""
end_run() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap end_run EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$scratch/display")
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot -i >/dev/null 2>&1

# Test discovery runs the test programs under Wine already at build time.
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh;$qt" >/dev/null
cmake --build build-win

# What Windows does not have is left out, and said so: rows of "pattern|reason", the pattern an
# extended regular expression on the test's name and command line.
left_out=(
  'qrsflash_identify_sim_and_pty|the pseudo-terminal server (Linux serve-sim; its Windows side is the COM scenario below)'
  '(^Pty|[/\\]test_device\.exe .*--gtest_filter=Pty)|the pseudo-terminal server (Linux serve-sim; its Windows side is the COM scenario below)'
  '[/\\]test_usbchip\.exe|the libusb/libftdi path (Linux only; Windows reaches bridges through the D2XX driver)'
  '[/\\]test_usLib_libftdi\.exe|the libusb/libftdi path (Linux only; Windows reaches bridges through the D2XX driver)'
)
ctest --test-dir build-win --show-only=json-v1 \
  | jq -r '.tests[] | "\(.name)\t\((.command // []) | join(" "))"' > "$scratch/tests.txt"
: > "$scratch/excluded.txt"
for row in "${left_out[@]}"; do
  grep -E "${row%%|*}" "$scratch/tests.txt" | cut -f1 | sed "s~\$~|${row#*|}~" >> "$scratch/excluded.txt" || true
done
sort -u -t'|' -k1,1 "$scratch/excluded.txt" -o "$scratch/excluded.txt"
echo "Windows suite: $(wc -l < "$scratch/tests.txt") cases, $(wc -l < "$scratch/excluded.txt") left out:"
cut -d'|' -f2 "$scratch/excluded.txt" | sort | uniq -c
exclude=$(cut -d'|' -f1 "$scratch/excluded.txt" | sed 's/[][\.^$*+?(){}|]/\\&/g; s/^/^/; s/$/$/' | paste -sd'|')
QT_QPA_PLATFORM=offscreen ctest --test-dir build-win --output-on-failure -j4 --timeout 600 \
  ${exclude:+-E "$exclude"}

scripts/windows-com.sh build/src/cli/qrsflash build-win/src/cli/qrsflash.exe "$qt"

# The window with Wine's own windows platform plugin, pictured as the Linux test does off screen.
QT_QPA_PLATFORM=windows "${run[@]}" build-win/src/Varnoluxe/varnoluxe_shot.exe build-win/varnoluxe-window-windows.png
test -s build-win/varnoluxe-window-windows.png
echo "window picture (windows platform plugin): build-win/varnoluxe-window-windows.png"

scripts/windows-installer.sh build-win "$qt"
