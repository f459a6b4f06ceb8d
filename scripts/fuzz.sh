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
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$(pwd);CCACHE_NOHASHDIR=1;ccache")
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLINTH_FUZZ=ON -DPLINTH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

# Runs one target for its time; its lines go to the log file named, its status is the fuzzer's.
run_target() {
  local target=$1 log=$2 scratch status
  rm -f "$build/$target"-*
  scratch=$(mktemp -d)
  echo "== $target for ${seconds} s" >"$log"
  status=0
  "$build/tests/fuzz/$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$scratch" "tests/fuzz/corpus/$target" \
    >"$log.all" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY|artifact_prefix|Test unit written)' \
    "$log.all" >>"$log" || true
  rm -rf "$scratch"
  return "$status"
}

# Each fuzzer runs on one core: two at a time, each still for its whole time.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  pids=()
  for target in "${pair[@]}"; do
    run_target "$target" "$logs/$target" &
    pids+=($!)
  done
  for j in "${!pair[@]}"; do
    target=${pair[$j]}
    status=0
    wait "${pids[$j]}" || status=$?
    cat "$logs/$target"
    [ "$status" -eq 0 ] && continue
    failed=1
    for input in "$build/$target"-*; do
      [ -f "$input" ] || continue
      echo "$target: failing input $input:" >&2
      od -A d -t x1z -v "$input" | head -64 >&2
    done
  done
done
exit "$failed"
