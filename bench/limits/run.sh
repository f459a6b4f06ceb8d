#!/usr/bin/env bash
# Inputs too large for the machine, each under an address-space limit (ulimit -v): a report of
# 2 GB, a line of 100 MB without an end, an INI with a million sections, a serial burst of 50 MB
# without a line end. Prints each run's outcome and peak memory. Needs /usr/bin/time.
#   bench/limits/run.sh [LIMIT_MB]       (default 3072)
set -uo pipefail
cd "$(dirname "$0")/../.."
limit_mb=${1:-3072}
build=${PLINTH_BUILD_DIR:-build}
cmake --build "$build" --target plinth plinth_bench_read >/dev/null || exit 1
work=$(mktemp -d /tmp/plinth-limits.XXXXXX)
trap 'rm -rf "$work"' EXIT
limited() { (ulimit -v $((limit_mb * 1024)); /usr/bin/time -f "  peak RSS %M KB, %e s, status %x" "$@"); }

echo "== a report of 2 GB (flat layout, 21 million lines), limit $limit_mb MB"
python3 bench/generate_report.py --lines 1 "$work/line.txt"
line=$(head -c 99 "$work/line.txt")
yes "$line" | sed 's/$/\r/' | head -c 2147483648 >"$work/big.txt"
limited "$build/bench/plinth_bench_read" "$work/big.txt" flat 2>&1 | grep -v '^row '
echo "== the same report under half the limit"
limit_mb=$((limit_mb / 2)) limited "$build/bench/plinth_bench_read" "$work/big.txt" flat 2>&1 | grep -v '^row '
rm -f "$work/big.txt"

echo "== a line of 100 MB without an end, limit $limit_mb MB"
head -c 104857600 /dev/zero | tr '\0' 'x' >"$work/long.txt"
limited "$build/bench/plinth_bench_read" "$work/long.txt" flat 2>&1 | grep -v '^row '
rm -f "$work/long.txt"

echo "== an INI with a million sections, limit $limit_mb MB"
printf 'K1 x\r\n' >"$work/one.txt"
python3 - "$work/sections.ini" "$work/one.txt" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write(f"[SETUP]\nTXTFILE={sys.argv[2]}\n[PRIMARY]\nNAME=Key\nSTARTCHAR=1\nENDCHAR=2\n")
    for n in range(1, 1_000_000):
        f.write(f"[FIELD{n}]\nNAME=F{n}\nSTARTCHAR=4\nENDCHAR=4\n")
PY
ls -l "$work/sections.ini" | awk '{print "  file: " $5 " bytes"}'
limited "$build/plinth" --preview "/I=$work/sections.ini" 2>&1 >"$work/grid.tsv" | tail -3
head -1 "$work/grid.tsv" | tr '\t' '\n' | wc -l | awk '{print "  columns in the grid: " $1}'

echo "== a serial burst of 50 MB without a line end, limit $limit_mb MB"
source scripts/db-server.sh
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/db" || exit 1
"${DB_CLIENT[@]}" -e "CREATE DATABASE limits; CREATE TABLE limits.t (k VARCHAR(10) PRIMARY KEY)"
cat >"$work/serial.ini" <<INI
[SETUP]
MODE=COM1
SQLHOST=127.0.0.1
SQLUSER=$PLINTH_TEST_DB_USER
SQLPW=$PLINTH_TEST_DB_PASSWORD
SQLDB=limits
DO=INSERTONLY
[PRIMARY]
STARTCHAR=1
ENDCHAR=10
FIELDTYPE=String
FIELDNAME=k
TABLE=t
INI
python3 bench/limits/serial_burst.py "$build/plinth" "$work/serial.ini" 52428800 $((limit_mb * 1024))
"${DB_CLIENT[@]}" -N -e "SELECT CONCAT('  rows written: ', COUNT(*)) FROM limits.t"
