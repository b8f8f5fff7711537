#!/usr/bin/env bash
# Runs one fuzz target longer: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is one of fuzz/*.cpp (hex, textlayers, dictionary, inifile, simstate, replies, dsimport). New
# inputs collect in build-san/fuzz/corpus_TARGET; a crash or time-out is written as
# build-san/fuzz/TARGET-crash-* (or -timeout-*): add it to the unit's tests as a regular case.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,6p' "$0"; exit 2; }
target=$1 seconds=$2; shift 2
[ -f "fuzz/$target.cpp" ] || { echo "no fuzz target \"$target\" (fuzz/*.cpp)"; exit 2; }
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQRS_SANITIZE=ON -DQRS_FUZZ=ON $(scripts/launcher.sh) >/dev/null
cmake --build build-san --target "fuzz_$target"
mkdir -p "build-san/fuzz/corpus_$target"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
QT_QPA_PLATFORM=offscreen exec "build-san/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="build-san/fuzz/$target-" "$@" "build-san/fuzz/corpus_$target" "fuzz/corpus/$target"
