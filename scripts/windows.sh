#!/usr/bin/env bash
# The Windows version, built and tested from this Debian machine: Qt for Windows (built once and
# cached, scripts/qt-windows.sh), both programs, the libraries and every test cross-built with
# mingw-w64 into ./build-win; the whole suite under Wine; qrsflash.exe against the simulated
# device on a COM port; a picture of the window with the windows platform plugin; the installer
# and the portable zip, installed, run and removed under Wine.
# Runs after the Linux build (scripts/test.sh calls it): the COM port is served by the Linux
# qrsflash. Everything runs in one Wine prefix made for this run, under one wineserver.
# Arguments go to "cmake --build" (e.g. -j2); the suite runs as many at once, four at most.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/apt-install.sh mingw-w64 wine wine64 nsis zip unzip xvfb x11-utils jq
# The Linux build: its suite is what the Windows suite is compared with, its qrsflash serves
# the COM port.
if [ -f build/CMakeCache.txt ]; then cmake --build build "$@"; else scripts/setup.sh "$@"; fi

qt=$(scripts/qt-windows.sh "$@")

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

scripts/windows-build.sh "$@"
# The build's runner of Windows programs (the cross-compiling emulator of its tests).
run=build-win/wine-run

# The cases of the Linux suite that the Windows suite does not have, each with the reason:
# rows of "pattern|reason", the pattern an extended regular expression on the Linux case's
# name and command line. A case left out for no reason here fails the run.
reasons=(
  '[/]test_usbchip |the libusb/libftdi path (the FT230X at the USB level under libftdi1)'
  '[/]test_usLib_libftdi |the libusb/libftdi path (the libftdi1 backend)'
  'qrsflash_identify_sim_and_pty|the pseudo-terminal server (its Windows side: the COM scenario below)'
  '^(PtyServer|SerialPort)\.|the pseudo-terminal server (the serial port against a pty peer)'
)
# A case is named as GoogleTest names it, a parameterised one without its parameter.
cases() { ctest --test-dir "$1" --show-only=json-v1 | jq -r '.tests[] | "\(.name)\t\((.command // []) | join(" ")) "' \
            | sed -E 's#^([^./\t]+(/[^./\t]+)?\.[^/\t]+)/[^\t]*#\1#' | sort -u; }
cases build > "$scratch/linux.txt"
# The Windows build runs each GoogleTest program (label "gtest") once: its cases are those it lists.
{
  ctest --test-dir build-win --show-only=json-v1 \
    | jq -r '.tests[] | select(all(.properties[]?; .name != "LABELS" or (.value | index("gtest") | not))) | .name'
  ctest --test-dir build-win --show-only=json-v1 \
    | jq -r '.tests[] | select(any(.properties[]?; .name == "LABELS" and (.value | index("gtest")))) | .command[-1]' \
    | while read -r program; do
        "$run" "$program" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' \
          | sed -E 's#^([^.]+\.[^/]+)/.*#\1#'
      done
} | sort -u > "$scratch/windows.txt"
awk -F'\t' 'NR == FNR { have[$1] = 1; next } !($1 in have)' "$scratch/windows.txt" "$scratch/linux.txt" > "$scratch/absent.txt"
echo "Windows suite: $(wc -l < "$scratch/windows.txt") cases; left out of the Linux suite's $(wc -l < "$scratch/linux.txt"): $(wc -l < "$scratch/absent.txt")"
unexplained=$scratch/unexplained.txt
cp "$scratch/absent.txt" "$unexplained"
for row in "${reasons[@]}"; do
  n=$(grep -cE "${row%%|*}" "$unexplained" || true)
  [ "$n" -eq 0 ] || printf '%6d  %s\n' "$n" "${row#*|}"
  grep -vE "${row%%|*}" "$unexplained" > "$scratch/rest.txt" || true
  mv "$scratch/rest.txt" "$unexplained"
done
if [ -s "$unexplained" ]; then
  echo "left out of the Windows suite for no known reason:" >&2
  cut -f1 "$unexplained" >&2
  exit 1
fi
# The suite's parallel runs: those asked of the build (-jN), four at most (Wine's processes are
# heavy on a shared machine).
jobs=4
for arg in "$@"; do [[ $arg =~ ^-j([0-9]+)$ ]] && jobs=${BASH_REMATCH[1]}; done
[ "$jobs" -le 4 ] || jobs=4
# Cases that cannot pass under Wine on this machine for a reason that is Wine's, each with it:
# rows of "GoogleTest case|reason". They are left out of the run and counted.
under_wine=(
  'EnvFixture.CleanFolderOnlyEverEmptiesTheTemporaryFolder|Wine 8 gives a symbolic link to a folder no reparse tag, so Qt takes it for a folder and enters it'
  'EnvFixture.LogNeverFollowsALinkSwappedInDuringARun|Wine 8 shows a symbolic link to a file as that file and opens through it (FILE_FLAG_OPEN_REPARSE_POINT too)'
)
if [ "$(id -u)" -eq 0 ]; then
  under_wine+=('EnvFixture.LogThatCannotBeWrittenIsIncomplete|run as root: Wine keeps the read-only attribute as Unix permissions, which root does not obey')
fi
# Whole ctest cases, the same way.
wine_tests=(
  'qrsflash_fulldisk|its disk is a tmpfs in a private mount namespace, out of reach of the run'"'"'s one wineserver'
)
filter=""
for row in "${under_wine[@]}"; do
  printf '%6d  %s (not run under Wine)\n' 1 "${row#*|}"
  filter+=":${row%%|*}"
done
exclude=""
for row in "${wine_tests[@]}"; do
  printf '%6d  %s (not run under Wine)\n' 1 "${row#*|}"
  exclude+="|${row%%|*}"
done
GTEST_FILTER=${filter:+-${filter#:}} QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build-win --output-on-failure -j"$jobs" --timeout 600 ${exclude:+-E "^(${exclude#|})\$"}
# Under Wine an absolute Linux path is one on drive Z:, the build machine's own files: a test that
# took a Linux system folder for its program folder would have written there.
for f in /usr/bin/Temp /usr/bin/Tool.ini /usr/local/bin/Temp /usr/local/bin/Tool.ini; do
  if [ -e "$f" ]; then echo "the Windows suite wrote into the build machine: $f" >&2; exit 1; fi
done

scripts/windows-com.sh build/src/cli/qrsflash build-win/src/cli/qrsflash.exe "$run"

# The window with Wine's own windows platform plugin, pictured as the Linux test does off screen.
QT_QPA_PLATFORM=windows "$run" build-win/src/Varnoluxe/varnoluxe_shot.exe build-win/varnoluxe-window-windows.png
test -s build-win/varnoluxe-window-windows.png
echo "window picture (windows platform plugin): build-win/varnoluxe-window-windows.png"

scripts/windows-installer.sh build-win "$qt"
