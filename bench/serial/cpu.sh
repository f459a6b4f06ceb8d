#!/usr/bin/env bash
# CPU time of the headless serial service per line, with and without BULK, in one run against
# one private MariaDB server: lines at a steady rate, each its own upload.
#   bench/serial/cpu.sh [lines] [rate] [plinth binary]   (defaults: 6000, 100, build/plinth)
# PLINTH_BENCH_DO chooses DO (default UPDATE&INSERT); PLINTH_BENCH_BULK the batch (default 100).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PLINTH_BUILD_DIR:-build}
lines=${1:-6000}
rate=${2:-100}
plinth=${3:-$build/plinth}
[ -x "$plinth" ] || cmake --build "$build" --target plinth >/dev/null

source scripts/db-server.sh
work=$(mktemp -d)
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/db"
for bulk in "" "BULK=${PLINTH_BENCH_BULK:-100}"; do
  "${DB_CLIENT[@]}" -e "DROP DATABASE IF EXISTS bench_serial; CREATE DATABASE bench_serial;
    CREATE TABLE bench_serial.t (k VARCHAR(10) PRIMARY KEY, qty INT, note VARCHAR(20))"
  cat >"$work/serial.ini" <<INI
[SETUP]
MODE=COM1
SQLHOST=127.0.0.1
SQLUSER=$PLINTH_TEST_DB_USER
SQLPW=$PLINTH_TEST_DB_PASSWORD
SQLDB=bench_serial
DO=${PLINTH_BENCH_DO:-UPDATE&INSERT}
$bulk
[PRIMARY]
STARTCHAR=1
ENDCHAR=10
FIELDTYPE=String
FIELDNAME=k
TABLE=t
[FIELD1]
STARTCHAR=12
ENDCHAR=18
FIELDTYPE=Integer
FIELDNAME=qty
UPDATE=Y
INSERT=Y
[FIELD2]
STARTCHAR=21
ENDCHAR=40
FIELDTYPE=String
FIELDNAME=note
UPDATE=Y
INSERT=Y
INI
  printf '%-10s ' "${bulk:-no BULK}"
  python3 bench/serial/serial_cpu.py "$plinth" "$work/serial.ini" "$lines" "$rate"
done
