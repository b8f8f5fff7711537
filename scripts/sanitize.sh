#!/usr/bin/env bash
# The whole suite under the address and undefined-behaviour sanitizers, halting at the first
# finding, and every fuzz target for a few seconds (QRS_FUZZ_SECONDS): one clang build in
# build-san. Arguments go to the build (e.g. -j2). Needs the packages of setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQRS_SANITIZE=ON -DQRS_FUZZ=ON -DQRS_FUZZ_SECONDS="${QRS_FUZZ_SECONDS:-15}" $(scripts/launcher.sh) >/dev/null
cmake --build build-san "$@"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-san --output-on-failure -j2 --timeout 900
