#!/usr/bin/env bash
# Installs what the project needs to build and test on Debian 12, with apt-get. Idempotent:
# when everything is there it only checks and returns.
#   scripts/install-deps.sh            Linux build and tests
#   scripts/install-deps.sh --windows  also mingw-w64 and wine (32-bit included)
#   scripts/install-deps.sh --bench    also zbar and ZXing-C++, the benchmarks' peers
# Then the console's browser test's one npm package (playwright-core, pinned in
# tests/station/console/browser/package-lock.json) with npm ci; it drives Debian's chromium.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake ninja-build g++ binutils pkg-config libgtest-dev libgmock-dev googletest
          libbenchmark-dev libcli11-dev nlohmann-json3-dev libcairo2-dev libsqlite3-dev sqlite3
          postgresql-15 libpq-dev python3 clang libclang-rt-14-dev libcpp-httplib-dev chromium
          # The Python package's tests: pytest, and a fresh venv that installs the package
          # offline with the setuptools and wheel of /usr/share/python-wheels.
          python3-pytest python3-venv python3-setuptools python3-setuptools-whl
          python3-wheel-whl)
# Node and npm from Debian, unless a machine has its own already.
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(mingw-w64 wine wine64 wine32:i386)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libzbar-dev libzxing-dev)
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser test's package, exactly as locked; no browser is downloaded (playwright-core
# has none), the test uses the system's chromium.
browser_test="$source_dir/tests/station/console/browser"
installed_as_locked() {
  (cd "$browser_test" && node -e '
    const locked = require("./package-lock.json").packages["node_modules/playwright-core"].version;
    const installed = require("./node_modules/playwright-core/package.json").version;
    process.exit(locked === installed ? 0 : 1);' 2>/dev/null)
}
if ! installed_as_locked; then
  (cd "$browser_test" && npm ci --no-audit --no-fund)
fi
