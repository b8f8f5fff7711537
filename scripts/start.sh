#!/usr/bin/env bash
# Set-up, build, and start the tool with the simulated device.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export VARNOLUXE_SIMULATOR="${VARNOLUXE_SIMULATOR:-1}"
if [ -x build/src/Varnoluxe/Varnoluxe ]; then
  exec build/src/Varnoluxe/Varnoluxe "$@"
fi
exec build/src/cli/qrsflash "${@:-env}"
