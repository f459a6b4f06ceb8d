#!/usr/bin/env bash
# The GUI's step 4 over RECORDS records of the flat report, run RUNS times in one start of the
# program with the log window open, against the same records written headless; peak memory of
# each, and the time LOG takes to open afterwards. Needs /usr/bin/time (package time).
#   bench/gui/run.sh [RECORDS] [RUNS]        (defaults: 1000000 records, 2 runs)
set -euo pipefail
cd "$(dirname "$0")/../.."
records=${1:-1000000}
runs=${2:-2}
build=${PLINTH_BUILD_DIR:-build}
cmake --build "$build" --target plinth plinth_bench_gui_run >/dev/null
work=$(mktemp -d /tmp/plinth-bench-gui.XXXXXX)
source scripts/db-server.sh
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/server"

python3 bench/generate_report.py --lines "$records" "$work/flat.txt" >/dev/null
mkdir -p "$work/client" "$work/state"
printf '[plinth]\npassword=%s\n' "$PLINTH_TEST_DB_PASSWORD" >"$work/client/my.cnf"
{
  printf '[SETUP]\nTXTFILE=%s\nSQLHOST=%s\nSQLUSER=%s\nSQLDB=bench\n' "$work/flat.txt" \
    "$PLINTH_TEST_DB_HOST" "$PLINTH_TEST_DB_USER"
  sed 1d bench/gui/flat.ini
} >"$work/flat.ini"
make_table() {
  "${DB_CLIENT[@]}" -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench;
    CREATE TABLE bench.flat (item VARCHAR(10) PRIMARY KEY, descr VARCHAR(30), qty INT,
      price VARCHAR(10), code VARCHAR(13))"
}

echo "== headless: plinth --batch /AUTORUN --output=summary, $records records into an empty table"
make_table
MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" /usr/bin/time -f "headless peak: %M KB, %e s" \
  "$build/plinth" --batch /AUTORUN "/I=$work/flat.ini" --output=summary

echo "== window (offscreen): $runs runs of step 4 in one start, the log window open"
make_table
MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen \
  /usr/bin/time -f "window peak: %M KB, %e s" "$build/bench/plinth_bench_gui_run" "$work/flat.ini" "$runs"
ls -l "$work/state/plinth"
