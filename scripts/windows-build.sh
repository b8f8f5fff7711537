#!/usr/bin/env bash
# The Windows version cross-built from this Debian machine: Qt for Windows (built once per machine
# and cached, scripts/qt-windows.sh), then both programs, every library and every test program
# with mingw-w64 into ./build-win. With --check, qrsflash.exe then runs under Wine, in a prefix of
# its own, against the simulated device: identify and a dry-run update must end as on Linux.
# Other arguments go to "cmake --build" (e.g. -j2). scripts/windows.sh runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
build_args=()
for arg in "$@"; do
  if [ "$arg" = --check ]; then check=1; else build_args+=("$arg"); fi
done

scripts/apt-install.sh mingw-w64 wine wine64
qt=$(scripts/qt-windows.sh "${build_args[@]}")
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(scripts/launcher.sh) >/dev/null
cmake --build build-win "${build_args[@]}"
[ "$check" -eq 1 ] || exit 0

scratch=$(mktemp -d)
end_check() {
  WINEPREFIX=$scratch/wine wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap end_check EXIT
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wine wineboot -i >/dev/null 2>&1
state=$scratch/device.json
# Each row: the arguments, then a line the output must hold.
checks=(
  "identify --simulate=$state|result: OK"
  "update --dry-run --simulate=$state|MODE=<LIVE>"
)
for row in "${checks[@]}"; do
  read -r -a args <<< "${row%%|*}"
  if ! out=$(build-win/wine-run build-win/src/cli/qrsflash.exe "${args[@]}" 2>&1) \
     || ! grep -qF "${row#*|}" <<< "$out"; then
    printf 'qrsflash.exe %s under Wine did not end with "%s":\n%s\n' "${args[*]}" "${row#*|}" "$out" >&2
    exit 1
  fi
  echo "qrsflash.exe ${args[*]} under Wine: ${row#*|}"
done
