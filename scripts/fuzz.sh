#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (core instrumented, AddressSanitizer and
# UBSan) and runs each from its corpus with a fixed seed for SECONDS (default 60). A finding
# stops with status 1, the input's path and its bytes; new inputs go to a scratch directory, not
# the corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${PLINTH_FUZZ_BUILD_DIR:-build-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FuzzConfiguration FuzzReport FuzzSerialLines FuzzHebrew FuzzValues FuzzStatements)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLINTH_FUZZ=ON -DPLINTH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"
for target in "${targets[@]}"; do
  rm -f "$build/$target"-*
  scratch=$(mktemp -d)
  echo "== $target for ${seconds} s"
  "$build/tests/fuzz/$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$scratch" "tests/fuzz/corpus/$target" 2>&1 |
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY|artifact_prefix|Test unit written)' || true
  status=${PIPESTATUS[0]}
  rm -rf "$scratch"
  if [ "$status" -ne 0 ]; then
    for input in "$build/$target"-*; do
      [ -f "$input" ] || continue
      echo "$target: failing input $input:" >&2
      od -A d -t x1z -v "$input" | head -64 >&2
    done
    exit 1
  fi
done
