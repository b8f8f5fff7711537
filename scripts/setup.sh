#!/usr/bin/env bash
# Installs what the build and the package need (Debian packages), configures and builds into
# ./build; arguments go to "cmake --build" (start.sh builds only its two programs with them).
set -euo pipefail
cd "$(dirname "$0")/.."
packages="cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-multimedia-dev
  libftdi1-dev libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation fonts-dejavu-core xvfb
  help2man dpkg-dev fakeroot lintian clang libclang-rt-14-dev qt6-translations-l10n"
scripts/apt-install.sh $packages
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(scripts/launcher.sh) >/dev/null
cmake --build build "$@"
