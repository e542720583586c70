#!/usr/bin/env bash
# The barcode readers side by side: builds the bench preset's comparison program and runs it.
# Its last two lines are "time ratio ours (SSE2 only)/zbar: R" and "time ratio ours/zbar: R".
# Arguments go to the program:
#   bash bench/compare.sh [--seeds N] [--repeats N] [--rows N] [--reader NAME]...
# (--reader "kesvar spec chain": only the readers named, beside zbar's 1-D scanner)
# Needs libzbar-dev and libzxing-dev: scripts/install-deps.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
{
  cmake --preset bench
  cmake --build --preset bench -j8 --target barcode_compare
} >&2
exec build/bench/bench/barcode_compare "$@"
