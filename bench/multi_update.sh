#!/usr/bin/env bash
# Devices per hour of "qrsflash update --all" on 4 simulated bridges, against the same four
# updates run one after another. Real processes on the real clock (each LIVE update takes its
# line-rate time), so it is a benchmark, never a test:
#   bench/multi_update.sh [path/to/qrsflash] [devices]
set -euo pipefail
q=${1:-$(dirname "$0")/../build/src/cli/qrsflash}
n=${2:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QRSFLASH_TEMP="$work/temp"

fresh() {
  for i in $(seq 1 "$n"); do
    "$q" sim "$work/d$i.json" bridge.serial="FT00000$i" app.serial="10$i" firmware=G10.31 >/dev/null
  done
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
per_hour() { awk -v n="$n" -v s="$1" 'BEGIN { printf "%.0f", n * 3600 / s }'; }

fresh
all=()
for i in $(seq 1 "$n"); do all+=("--simulate=$work/d$i.json"); done
t0=$(now)
"$q" update --all -q "${all[@]}" >"$work/all.txt"
parallel=$(since "$t0")

fresh
t0=$(now)
for i in $(seq 1 "$n"); do
  "$q" update -q --simulate="$work/d$i.json" >/dev/null
done
sequential=$(since "$t0")

printf '%-12s %8s %14s\n' "run" "seconds" "devices/hour"
printf '%-12s %8.1f %14s\n' "--all" "$parallel" "$(per_hour "$parallel")"
printf '%-12s %8.1f %14s\n' "one by one" "$sequential" "$(per_hour "$sequential")"
grep -q "result: OK" "$work/all.txt" || { echo "the --all run failed:"; cat "$work/all.txt"; exit 1; }
