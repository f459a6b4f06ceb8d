#!/usr/bin/env bash
# Builds the table update benchmark and runs it against a private MariaDB server.
#   bench/db/run.sh [records] [rounds]      (defaults: 20000 records, 3 rounds)
# Uses the main build (build/ or $PLINTH_BUILD_DIR) when it has the target, otherwise builds
# the benchmark on its own into build/bench-db.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PLINTH_BUILD_DIR:-build}
if [ -f "$build/build.ninja" ] && ninja -C "$build" -t targets all 2>/dev/null | grep -q '^plinth_bench_db:'; then
  cmake --build "$build" --target plinth_bench_db >/dev/null
  bench=$build/bench/db/plinth_bench_db
else
  cmake -S bench/db -B "$build/bench-db" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/bench-db" --target plinth_bench_db >/dev/null
  bench=$build/bench-db/plinth_bench_db
fi

source scripts/db-server.sh
trap db_stop EXIT
db_start "$(pwd)/$build/bench-db-server"
"$bench" "$@"
