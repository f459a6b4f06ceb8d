#!/usr/bin/env bash
# Memory of the headless serial service over a long run, against a private MariaDB server.
#   bench/serial/run.sh [lines] [checkpoint] [plinth binary]   (defaults: 1000000, 100000, build/plinth)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PLINTH_BUILD_DIR:-build}
lines=${1:-1000000}
checkpoint=${2:-100000}
plinth=${3:-$build/plinth}
[ -x "$plinth" ] || cmake --build "$build" --target plinth >/dev/null

source scripts/db-server.sh
work=$(mktemp -d)
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/db"
"${DB_CLIENT[@]}" -e "CREATE DATABASE bench_serial; CREATE TABLE bench_serial.t
  (k VARCHAR(10) PRIMARY KEY, qty INT, note VARCHAR(20))"
cat >"$work/serial.ini" <<INI
[SETUP]
MODE=COM1
SQLHOST=127.0.0.1
SQLUSER=$PLINTH_TEST_DB_USER
SQLPW=$PLINTH_TEST_DB_PASSWORD
SQLDB=bench_serial
DO=${PLINTH_BENCH_DO:-INSERTONLY}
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
INSERT=Y
[FIELD2]
STARTCHAR=21
ENDCHAR=40
FIELDTYPE=String
FIELDNAME=note
INSERT=Y
INI
python3 bench/serial/serial_memory.py "$plinth" "$work/serial.ini" "$lines" "$checkpoint"
