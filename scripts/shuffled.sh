#!/usr/bin/env bash
# Every GoogleTest program of a build run whole, its cases in a random order in one process: ctest
# runs each case in a process of its own, so a case that leans on what an earlier one left behind
# shows only here. The seed is printed; QRS_SHUFFLE_SEED=N repeats that order (or one program's:
# PROGRAM --gtest_shuffle --gtest_random_seed=N). Usage: scripts/shuffled.sh [BUILD_DIR] (build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seed="${QRS_SHUFFLE_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}"
# The programs ctest knows, each once (a program's cases all run in its own build folder).
mapfile -t programs < <(ctest --test-dir "$build" -N -V |
  sed -n 's/^[0-9]*: Test command: \([^ ]*\) "--gtest_filter=.*/\1/p' | sort -u)
failed=0
for program in "${programs[@]}"; do
  log="$(mktemp)"
  if (cd "$(dirname "$program")" && QT_QPA_PLATFORM=offscreen "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1); then
    echo "shuffled (seed $seed): $(basename "$program") passed"
  else
    echo "shuffled (seed $seed): $(basename "$program") FAILED"
    grep -E '^\[  FAILED  \]|Failure$' "$log" | head -40 || tail -40 "$log"
    failed=1
  fi
  rm -f "$log"
done
exit "$failed"
