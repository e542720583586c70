#!/usr/bin/env bash
# The main job: reads the demo deck card by card from the emulated reader.
#   bash scripts/demo.sh           build (default preset) and run examples/read_deck
#   bash scripts/demo.sh --trace   the same, showing every call of the emulated driver
# Any KESVAR_EMU_* setting of the environment is passed on (see docs/emulator.md).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target read_deck ftd2xx_emulator

# The emulated driver comes first on the search path, and it holds the demo deck.
export LD_LIBRARY_PATH="$root/build/default/emulator${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KESVAR_EMU_DECK="${KESVAR_EMU_DECK:-demo}"
if [[ "${1:-}" == "--trace" ]]; then
  export KESVAR_EMU_TRACE=-
fi

exec "$root/build/default/examples/read_deck" "$root/examples/demo_format.txt"
