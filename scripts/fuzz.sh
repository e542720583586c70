#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer, UBSan) and runs each
# for a bounded time from its seed corpus in fuzz/corpus/<target>/. Inputs that the run finds
# go to build/fuzz/corpus/<target>/ and are kept from run to run; a crash stops the run with
# its input in build/fuzz/artifacts/ and fails the script.
#   scripts/fuzz.sh [seconds-per-target]   default 15
#   scripts/fuzz.sh --seeds                writes the seeds again from the emulated reader (the
#                                          inputs kept there as reproducers stay)
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(hostile_reader_fuzz card_format_fuzz recognition_fuzz command_fuzz)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8
bin=build/fuzz/fuzz

if [[ "${1:-}" == "--seeds" ]]; then
  "$bin/kesvar_seed_corpus" fuzz/corpus
  exit 0
fi

seconds=${1:-15}
mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "=== $target ($seconds s)"
  # -max_total_time bounds the run; -timeout turns a hang of one input into a crash report;
  # -rss_limit_mb keeps the process within a shared machine's memory.
  if ! "$bin/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
      "$corpus" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1; then
    echo "$target failed:"
    tail -n 40 "build/fuzz/$target.log"
    status=1
    continue
  fi
  grep -E "^stat::number_of_executed_units|^Done" "build/fuzz/$target.log" || true
done
exit $status
