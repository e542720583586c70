#!/usr/bin/env bash
# The whole test suite: installs what it needs, then configures, builds and tests every
# configuration: Linux, Linux with sanitizers, and the 32-bit and 64-bit Windows builds
# (mingw-w64), whose tests run under wine; then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows
for preset in default asan windows-x86 windows-x64; do
  echo "=== $preset"
  cmake --workflow --preset "$preset"
done
echo "=== fuzz"
bash scripts/fuzz.sh 15
