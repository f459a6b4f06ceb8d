#!/usr/bin/env bash
# Bulk mode end to end, as whole processes, against the limit of its technique and the server's
# own bulk path, all against one private server in one run, over RECORDS records of the flat
# report with integer keys (item INT PRIMARY KEY):
#   - LOAD DATA LOCAL INFILE of the converted rows (a TSV made from plinth --preview), the
#     `mariadb` client process: the reference;
#   - a small C client (array_client.c) binding the same rows as arrays to one prepared INSERT
#     (upsert), BULK rows an execution and a transaction each: the limit of bound arrays;
#   - the `mariadb` client sending the multi-row statement texts of BULK rows from a prepared file,
#     a transaction a statement: the limit of the text form;
#   - plinth --batch /AUTORUN with BULK: INSERTONLY into the empty table and UPDATE&INSERT with
#     every second key already there, each on the dense report, on a sparse one (every 7th record's
#     Integer field blank) and on one with 1% failing records, spread out (every 100th record's
#     Integer field out of the INT column's range); INSERTONLY on one whose every 100th record
#     repeats the key of the record before it (seen by the client within its batch), and on one
#     whose every 100th record repeats a key of an earlier batch (only the server can tell); and
#     record by record once, for scale; with PLINTH_BASELINE_BUILD (the build directory of an
#     earlier version), record by record RUNS times against that version's, in turns.
# Each figure is the median of RUNS runs (default 5) of the whole process, report reading included.
#   bench/bulk/run.sh [RECORDS] [RUNS]        (default 200000 5; BULK=5000 in the environment)
set -euo pipefail
cd "$(dirname "$0")/../.."
records=${1:-200000}
runs=${2:-5}
bulk=${BULK:-5000}
build=${PLINTH_BUILD_DIR:-build}
dpkg -s time >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get install -y -q time >/dev/null
cmake --build "$build" --target plinth >/dev/null
work=$(mktemp -d /tmp/plinth-bench-bulk.XXXXXX)
# shellcheck disable=SC2046
gcc -O2 -o "$work/array_client" bench/bulk/array_client.c $(mariadb_config --cflags --libs)
source scripts/db-server.sh
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/server"

# The flat report with its key as a right-aligned integer; a sparse and a failing copy of it.
python3 bench/generate_report.py --lines "$records" "$work/source.txt" >/dev/null
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
lines = open(work + "/source.txt", "rb").read().split(b"\r\n")[:-1]
def write(name, change):
    with open("%s/%s.txt" % (work, name), "wb") as out:
        for n, line in enumerate(lines):
            out.write(change(n, b"%10d" % (n + 1) + line[10:]) + b"\r\n")
qty = slice(42, 52)
def blank_every_7th(n, line):
    return line[:42] + b" " * 10 + line[52:] if n % 7 == 6 else line
def fail_every_100th(n, line):
    return line[:42] + b"9999999999" + line[52:] if n % 100 == 50 else line
write("dense", lambda n, line: line)
write("sparse", blank_every_7th)
write("failing", fail_every_100th)
# Every 100th record repeats the key of the one before it: INSERTONLY refuses it, and the client
# sees the repeat within its batch.
with open("%s/duplicate.txt" % work, "wb") as out:
    for n, line in enumerate(lines):
        out.write(b"%10d" % (n if n % 100 == 50 else n + 1) + line[10:] + b"\r\n")
# Every 100th record from the 10,001st on repeats the key of the record 10,001 before it (which
# keeps its own), in an earlier batch: only the server can tell.
with open("%s/stale.txt" % work, "wb") as out:
    for n, line in enumerate(lines):
        key = n - 10000 if n % 100 == 50 and n >= 10001 else n + 1
        out.write(b"%10d" % key + line[10:] + b"\r\n")
PY

mkdir -p "$work/client" "$work/state"
printf '[plinth]\npassword=%s\n' "$PLINTH_TEST_DB_PASSWORD" >"$work/client/my.cnf"
# The configuration for report $1 with the given SETUP lines.
ini() {
  local report=$1; shift
  {
    printf '[SETUP]\nTXTFILE=%s\nSQLHOST=%s\nSQLUSER=%s\nSQLDB=bench\n' "$work/$report.txt" \
      "$PLINTH_TEST_DB_HOST" "$PLINTH_TEST_DB_USER"
    printf '%s\n' "$@"
    sed 1,2d bench/gui/flat.ini | awk '
      /^\[PRIMARY\]/ { primary = 1 } /^\[FIELD/ { primary = 0 }
      primary && /^FIELDTYPE=/ { print "FIELDTYPE=Integer"; next } { print }'
  } >"$work/run.ini"
}
client() { "${DB_CLIENT[@]}" --local-infile=1 bench "$@"; }
empty_table() {
  "${DB_CLIENT[@]}" -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench;
    CREATE TABLE bench.flat (item INT PRIMARY KEY, descr VARCHAR(30), qty INT,
      price VARCHAR(10), code VARCHAR(13)) ENGINE=InnoDB"
}
half_table() {
  empty_table
  client -e "LOAD DATA LOCAL INFILE '$work/half.tsv' INTO TABLE flat"
}

ini dense "DO=INSERTONLY"
MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" "$build/plinth" --preview "/I=$work/run.ini" \
  | tail -n +2 >"$work/rows.tsv"
[ "$(wc -l <"$work/rows.tsv")" -eq "$records" ] || { echo "the preview has not $records rows" >&2; exit 1; }
awk 'NR % 2 == 0' "$work/rows.tsv" >"$work/half.tsv"
# The statement texts of BULK rows, as a file for the client: a transaction each.
python3 - "$work" "$bulk" <<'PY'
import sys
work = sys.argv[1]
bulk = int(sys.argv[2])
rows = [line.rstrip(b"\n").split(b"\t") for line in open(work + "/rows.tsv", "rb")]
def quoted(value):
    return b"'" + value.replace(b"\\", b"\\\\").replace(b"'", b"''") + b"'"
def value(column, text):
    return text if column in (0, 2) and text else quoted(text)
for name, tail in (("insert", b""), ("upsert", b"\nON DUPLICATE KEY UPDATE descr = VALUES(descr),"
                   b"qty = VALUES(qty),price = VALUES(price),code = VALUES(code)")):
    with open("%s/%s.sql" % (work, name), "wb") as out:
        for at in range(0, len(rows), bulk):
            out.write(b"START TRANSACTION;\nINSERT INTO flat(item,descr,qty,price,code)\nVALUES ")
            out.write(b",\n".join(b"(" + b",".join(value(c, v) for c, v in enumerate(row)) + b")"
                                  for row in rows[at:at + bulk]))
            out.write(tail + b";\nCOMMIT;\n")
PY

# median SECONDS...: the middle one.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# timed COMMAND...: the whole process's wall seconds.
timed() {
  local start; start=$(date +%s.%N)
  "$@" >"$work/out" 2>&1 || true
  python3 -c "print(round($(date +%s.%N) - $start, 3))"
}
# measure NAME PREPARE COMMAND...: the median of $runs runs, each after PREPARE.
declare -A seconds
measure() {
  local name=$1 prepare=$2; shift 2
  local times=()
  for _ in $(seq "$runs"); do
    $prepare
    times+=("$(timed "$@")")
  done
  seconds[$name]=$(median "${times[@]}")
  local rows; rows=$(client -N -e "SELECT COUNT(*) FROM flat")
  printf '%-44s %8s s %9s rows/s  %s rows in the table  (%s)\n' "$name" "${seconds[$name]}" \
    "$(python3 -c "print(round($records / ${seconds[$name]}))")" "$rows" "${times[*]}"
}
plinth() {
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" "$build/plinth" --batch /AUTORUN \
    "/I=$work/run.ini" --output=summary
}
baseline_plinth() {
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" "$PLINTH_BASELINE_BUILD/plinth" --batch /AUTORUN \
    "/I=$work/run.ini" --output=summary
}
plinth_with() { local report=$1; shift; ini "$report" "$@"; }

echo "== $records records, $runs runs each, $(nproc) cores, $(uptime | sed 's/.*load average/load average/')"
measure "LOAD DATA LOCAL INFILE" empty_table client -e "LOAD DATA LOCAL INFILE '$work/rows.tsv' INTO TABLE flat"
measure "LOAD DATA LOCAL INFILE REPLACE, half" half_table \
  client -e "LOAD DATA LOCAL INFILE '$work/rows.tsv' REPLACE INTO TABLE flat"
measure "array client, $bulk-row INSERTs" empty_table "$work/array_client" "$work/rows.tsv" insert "$bulk"
measure "array client, $bulk-row upserts, half" half_table "$work/array_client" "$work/rows.tsv" upsert "$bulk"
measure "mariadb client, $bulk-row INSERT texts" empty_table client -e "source $work/insert.sql"
measure "mariadb client, $bulk-row upsert texts, half" half_table client -e "source $work/upsert.sql"
for report in dense sparse failing; do
  plinth_with "$report" "DO=INSERTONLY" "BULK=$bulk"
  measure "plinth BULK=$bulk INSERTONLY, $report" empty_table plinth
  plinth_with "$report" "DO=UPDATE&INSERT" "BULK=$bulk"
  measure "plinth BULK=$bulk UPDATE&INSERT half, $report" half_table plinth
done
for report in duplicate stale; do
  plinth_with "$report" "DO=INSERTONLY" "BULK=$bulk"
  measure "plinth BULK=$bulk INSERTONLY, $report" empty_table plinth
done
plinth_with dense "DO=INSERTONLY"
if [ -n "${PLINTH_BASELINE_BUILD:-}" ]; then
  # Record by record against an earlier build of the program, run in turns (each first every other
  # time) so that both meet the same load.
  this=() earlier=()
  for turn in $(seq "$runs"); do
    if ((turn % 2)); then
      empty_table; this+=("$(timed plinth)")
      empty_table; earlier+=("$(timed baseline_plinth)")
    else
      empty_table; earlier+=("$(timed baseline_plinth)")
      empty_table; this+=("$(timed plinth)")
    fi
  done
  for name in "plinth record by record INSERTONLY, dense" "earlier build record by record INSERTONLY, dense"; do
    if [[ $name == plinth* ]]; then times=("${this[@]}"); else times=("${earlier[@]}"); fi
    seconds[$name]=$(median "${times[@]}")
    printf '%-44s %8s s %9s rows/s  (%s)\n' "$name" "${seconds[$name]}" \
      "$(python3 -c "print(round($records / ${seconds[$name]}))")" "${times[*]}"
  done
else
  runs=1 measure "plinth record by record INSERTONLY, dense" empty_table plinth
fi

ratio() { python3 -c "print(round(${seconds[$2]} / ${seconds[$1]}, 2))"; }
p="plinth BULK=$bulk"
echo "== rates as a share of the reference (its seconds over these)"
printf '%-58s %s\n' \
  "array client INSERTs / LOAD DATA" "$(ratio "array client, $bulk-row INSERTs" "LOAD DATA LOCAL INFILE")" \
  "array client upserts / LOAD DATA REPLACE" "$(ratio "array client, $bulk-row upserts, half" "LOAD DATA LOCAL INFILE REPLACE, half")" \
  "INSERTONLY dense / LOAD DATA" "$(ratio "$p INSERTONLY, dense" "LOAD DATA LOCAL INFILE")" \
  "UPDATE&INSERT dense / LOAD DATA REPLACE" "$(ratio "$p UPDATE&INSERT half, dense" "LOAD DATA LOCAL INFILE REPLACE, half")" \
  "INSERTONLY dense / array client" "$(ratio "$p INSERTONLY, dense" "array client, $bulk-row INSERTs")" \
  "UPDATE&INSERT dense / array client" "$(ratio "$p UPDATE&INSERT half, dense" "array client, $bulk-row upserts, half")" \
  "INSERTONLY sparse / dense" "$(ratio "$p INSERTONLY, sparse" "$p INSERTONLY, dense")" \
  "UPDATE&INSERT sparse / dense" "$(ratio "$p UPDATE&INSERT half, sparse" "$p UPDATE&INSERT half, dense")" \
  "INSERTONLY 1% failing (foreseeable) / clean" "$(ratio "$p INSERTONLY, failing" "$p INSERTONLY, dense")" \
  "UPDATE&INSERT 1% failing (foreseeable) / clean" "$(ratio "$p UPDATE&INSERT half, failing" "$p UPDATE&INSERT half, dense")" \
  "INSERTONLY 1% keys repeated within a batch / clean" "$(ratio "$p INSERTONLY, duplicate" "$p INSERTONLY, dense")" \
  "INSERTONLY 1% keys of an earlier batch / clean" "$(ratio "$p INSERTONLY, stale" "$p INSERTONLY, dense")"
if [ -n "${PLINTH_BASELINE_BUILD:-}" ]; then
  printf '%-58s %s\n' "record by record / the earlier build's" \
    "$(ratio "plinth record by record INSERTONLY, dense" "earlier build record by record INSERTONLY, dense")"
fi
