#!/usr/bin/env bash
# The whole test suite: installs what it needs, then configures, builds and tests every
# configuration (Linux, Linux with sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
for preset in default asan; do
  echo "=== $preset"
  cmake --workflow --preset "$preset"
done
