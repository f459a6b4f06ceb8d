#!/usr/bin/env bash
# Peak resident memory (VmHWM, as /usr/bin/time's %M gives it) of whole unattended runs,
# `plinth --batch /AUTORUN`, which stream their report: the flat report of bench/generate_report.py
# with distinct integer keys, INSERTONLY into an empty table of a private server, with BULK=1000
# and record by record, for each number of records given; with PLINTH_STREAM_2GB=1 also a report of
# 2 GB (21 million records of 99 characters) with BULK=5000. Each figure is the median of RUNS runs.
#   bench/limits/stream.sh [RECORDS ...]     (default 200000 5000000; RUNS=3, MODES="1000 0")
# For comparison, PLINTH=path runs another build of the program (the grid's, from before streaming).
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${PLINTH_BUILD_DIR:-build}
runs=${RUNS:-3}
modes=${MODES:-1000 0}
[ $# -gt 0 ] || set -- 200000 5000000
# PLINTH names a program built elsewhere; otherwise the build's is brought up to date.
plinth=${PLINTH:-$build/plinth}
[ -n "${PLINTH:-}" ] || cmake --build "$build" --target plinth >/dev/null || exit 1
work=$(mktemp -d /tmp/plinth-stream.XXXXXX)
source scripts/db-server.sh
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/server" || exit 1

python3 bench/generate_report.py --lines 1 "$work/line.txt" >/dev/null
# A report of $2 records (or, with a size in bytes as $3, as many as fit) with keys 1, 2, ...
report() {
  python3 - "$work/line.txt" "$1" "$2" "${3:-0}" <<'PY'
import sys
line = open(sys.argv[1], "rb").read().split(b"\r\n")[0][10:99]
out, records, size = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
if size:
    records = size // (len(line) + 12)
with open(out, "wb", buffering=1 << 22) as f:
    for start in range(1, records + 1, 100000):
        f.write(b"".join(b"%10d" % n + line + b"\r\n" for n in range(start, min(records, start + 99999) + 1)))
print(records)
PY
}
ini() {
  {
    printf '[SETUP]\nTXTFILE=%s\nSQLHOST=%s\nSQLUSER=%s\nSQLPW=%s\nSQLDB=limits\nDO=INSERTONLY\n' "$1" \
      "$PLINTH_TEST_DB_HOST" "$PLINTH_TEST_DB_USER" "$PLINTH_TEST_DB_PASSWORD"
    [ "$2" -gt 0 ] && printf 'BULK=%s\n' "$2"
    sed 1,2d bench/gui/flat.ini | awk '
      /^\[PRIMARY\]/ { primary = 1 } /^\[FIELD/ { primary = 0 }
      primary && /^FIELDTYPE=/ { print "FIELDTYPE=Integer"; next } { print }'
  } >"$work/run.ini"
}
empty_table() {
  "${DB_CLIENT[@]}" -e "DROP DATABASE IF EXISTS limits; CREATE DATABASE limits;
    CREATE TABLE limits.flat (item INT PRIMARY KEY, descr VARCHAR(30), qty INT,
      price VARCHAR(10), code VARCHAR(13)) ENGINE=InnoDB"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# One row: runs of the report $1 with BULK $2, named $3.
measure() {
  local kb=() secs=() i
  ini "$1" "$2"
  for i in $(seq 1 "$runs"); do
    empty_table
    /usr/bin/time -f "%M %e" -o "$work/time" \
      "$plinth" --batch --output=summary "/I=$work/run.ini" /AUTORUN >"$work/out" 2>"$work/err"
    local status=$?
    read -r k s < <(tail -1 "$work/time")
    kb+=("$k"); secs+=("$s")
    [ "$status" -eq 0 ] || { echo "  status $status: $(cat "$work/out" "$work/err")"; }
  done
  printf '| %s | %s MB | %s s | %s |\n' "$3" \
    "$(printf '%s\n' "${kb[@]}" | median | awk '{ printf "%.1f", $1 / 1024 }')" \
    "$(printf '%s\n' "${secs[@]}" | median)" "$(printf '%s ' "${kb[@]}")KB"
  tail -1 "$work/out" | sed 's/^/  /'
}
echo "| Run | Peak RSS (median) | Time (median) | Runs' peaks |"
echo "|---|---:|---:|---|"
for records in "$@"; do
  report "$work/report.txt" "$records" >/dev/null
  for bulk in $modes; do
    # Record by record at millions of records takes long; once is enough for its memory.
    if [ "$bulk" -eq 0 ] && [ "$records" -gt 1000000 ]; then runs_saved=$runs; runs=1; fi
    measure "$work/report.txt" "$bulk" "$records records, $([ "$bulk" -gt 0 ] && echo "BULK=$bulk" || echo 'record by record')"
    [ -n "${runs_saved:-}" ] && runs=$runs_saved && unset runs_saved
  done
done
if [ "${PLINTH_STREAM_2GB:-0}" = 1 ]; then
  records=$(report "$work/report.txt" 0 2147483648)
  runs_saved=$runs; runs=1
  measure "$work/report.txt" 5000 "2 GB report ($records records), BULK=5000"
  runs=$runs_saved
fi
