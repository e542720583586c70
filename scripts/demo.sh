#!/usr/bin/env bash
# The main job: reads the demo deck card by card from the emulated reader with omr.
#   bash scripts/demo.sh           build (default preset) and run `omr demo`
#   bash scripts/demo.sh --trace   the same, showing every call of the emulated driver
# Any KESVAR_EMU_* setting of the environment is passed on (see docs/emulator.md).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target omr

# omr loads the library with the emulated driver of its build tree.
if [[ "${1:-}" == "--trace" ]]; then
  export KESVAR_EMU_TRACE=-
fi

exec "$root/build/default/tools/omr/omr" demo
