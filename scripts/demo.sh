#!/usr/bin/env bash
# The main job: reads the demo deck card by card from the emulated reader.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The demo example is not built yet."
