#!/usr/bin/env bash
# Set-up, build, every test, and the Debian package (built, checked by lintian, installed into a
# scratch root and run from there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The benchmarks are outside the default build; building them here keeps a change from breaking
# them unseen (they are run by hand, their figures decide nothing).
if cmake --build build --target help | grep -q '^qrs_bench:'; then
  cmake --build build --target qrs_bench
fi
# The tests leave the source tree as they found it: nothing new in it, ignored files included.
tree() { git status --porcelain --ignored --untracked-files=all -- . ':!build*' 2>/dev/null || true; }
before=$(tree)
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2 --timeout 600
left=$(comm -13 <(echo "$before" | sort) <(tree | sort))
if [ -n "$left" ]; then
  echo "The tests wrote into the source tree:" >&2
  echo "$left" >&2
  exit 1
fi
scripts/package.sh
