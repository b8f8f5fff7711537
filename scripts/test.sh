#!/usr/bin/env bash
# Set-up, build, every test, and the Debian package (built, checked by lintian, installed into a
# scratch root and run from there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2 --timeout 600
scripts/package.sh
