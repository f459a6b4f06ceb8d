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
# Then the same ways (but the repeated keys and record by record) over a report shaped as users'
# reports are printed (stock: a code, a Hebrew description in code page 862, a quantity read as
# Integer and a price read as Real, both right-aligned in their fields with blanks, a date written
# dd/mm/yy, a Y/N flag) into stock(code VARCHAR(10) PRIMARY KEY, descr VARCHAR(40), qty INT,
# price DECIMAL(10,2), d DATE, flag CHAR(1)), dense, sparse and 1% failing; with each plinth run's
# BULK line (how many statements were bound as arrays).
# Each figure is the median of RUNS runs (default 5) of the whole process, report reading included.
#   bench/bulk/run.sh [RECORDS] [RUNS]        (default 200000 5; BULK=5000 in the environment;
#                                               REPORTS="flat stock" the reports measured)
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
# The report shaped as users' reports: the same records' count, its fields as a DOS program prints
# them.
python3 - "$work" "$records" <<'PY'
import random, sys
work, records = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
hebrew = [bytes([c]) for c in range(128, 155)]
def word():
    return b"".join(rng.choice(hebrew) for _ in range(rng.randint(2, 6)))
# code 1-10, description 12-41, quantity 43-52, price 54-63, date 65-72, flag 74
outs = [open("%s/%s.txt" % (work, name), "wb") for name in ("stock", "stock-sparse", "stock-failing")]
for n in range(1, records + 1):
    descr = b" ".join([word(), b"%d" % rng.randint(1, 999), word(), rng.choice([b"", b"XL", b"A4"])])
    price = b"%.2f" % (rng.randint(0, 9999999) / 100)
    date = b"%02d/%02d/%02d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(0, 99))
    flag = rng.choice([b"Y", b"N"])
    qty = b"%d" % rng.randint(0, 99999)
    # Every 7th quantity blank (its column left out); every 100th past the INT column's range.
    for out, q in zip(outs, (qty, b"" if n % 7 == 0 else qty, b"9999999999" if n % 100 == 51 else qty)):
        out.write(b" ".join([(b"S%07d" % n).ljust(10), descr[:30].ljust(30), q.rjust(10), price.rjust(10),
                             date, flag]) + b"\r\n")
for out in outs:
    out.close()
PY

mkdir -p "$work/client" "$work/state"
printf '[plinth]\npassword=%s\n' "$PLINTH_TEST_DB_PASSWORD" >"$work/client/my.cnf"
# The configuration for report $1 with the given SETUP lines: the flat report's fields (a report
# whose name starts with "stock": the stock report's).
ini() {
  local report=$1; shift
  {
    printf '[SETUP]\nTXTFILE=%s\nSQLHOST=%s\nSQLUSER=%s\nSQLDB=bench\n' "$work/$report.txt" \
      "$PLINTH_TEST_DB_HOST" "$PLINTH_TEST_DB_USER"
    printf '%s\n' "$@"
    if [[ $report == stock* ]]; then
      printf 'DATEFORMAT=dd/mm/yy\nDATESEPARATOR=/\n'
      printf '[PRIMARY]\nSTARTCHAR=1\nENDCHAR=10\nFIELDTYPE=String\nTABLE=stock\nFIELDNAME=code\n'
      local field
      for field in descr:12:41:HebString qty:43:52:Integer price:54:63:Real d:65:72:Date flag:74:74:Boolean; do
        IFS=: read -r name start end type <<<"$field"
        printf '[FIELD_%s]\nSTARTCHAR=%s\nENDCHAR=%s\nFIELDTYPE=%s\nFIELDNAME=%s\nUPDATE=Y\nINSERT=Y\n' \
          "$name" "$start" "$end" "$type" "$name"
      done
    else
      sed 1,2d bench/gui/flat.ini | awk '
        /^\[PRIMARY\]/ { primary = 1 } /^\[FIELD/ { primary = 0 }
        primary && /^FIELDTYPE=/ { print "FIELDTYPE=Integer"; next } { print }'
    fi
  } >"$work/run.ini"
}
client() { "${DB_CLIENT[@]}" --local-infile=1 --default-character-set=utf8mb4 bench "$@"; }
# The table of the report in hand ($table: flat or stock), empty, or holding every second row.
empty_table() {
  local create="CREATE TABLE bench.flat (item INT PRIMARY KEY, descr VARCHAR(30), qty INT,
      price VARCHAR(10), code VARCHAR(13)) ENGINE=InnoDB"
  [ "$table" = stock ] && create="CREATE TABLE bench.stock (code VARCHAR(10) PRIMARY KEY,
      descr VARCHAR(40), qty INT, price DECIMAL(10,2), d DATE, flag CHAR(1)) ENGINE=InnoDB CHARACTER SET utf8mb4"
  "${DB_CLIENT[@]}" -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench; $create"
}
half_table() {
  empty_table
  client -e "LOAD DATA LOCAL INFILE '$work/$table-half.tsv' INTO TABLE $table"
}

# The converted rows of each report as a TSV (plinth --preview), half of them, and the statement
# texts of BULK rows as a file for the client, a transaction each.
for table in flat stock; do
  report=dense
  [ "$table" = stock ] && report=stock
  ini "$report" "DO=INSERTONLY"
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" "$build/plinth" --preview "/I=$work/run.ini" \
    | tail -n +2 >"$work/$table.tsv"
  [ "$(wc -l <"$work/$table.tsv")" -eq "$records" ] || { echo "the $table preview has not $records rows" >&2; exit 1; }
  awk 'NR % 2 == 0' "$work/$table.tsv" >"$work/$table-half.tsv"
  python3 - "$work" "$bulk" "$table" <<'PY'
import sys
work, bulk, table = sys.argv[1], int(sys.argv[2]), sys.argv[3]
columns = [b"item", b"descr", b"qty", b"price", b"code"] if table == "flat" else \
    [b"code", b"descr", b"qty", b"price", b"d", b"flag"]
numbers = (0, 2) if table == "flat" else (2, 3)
rows = [line.rstrip(b"\n").split(b"\t") for line in open("%s/%s.tsv" % (work, table), "rb")]
def quoted(value):
    return b"'" + value.replace(b"\\", b"\\\\").replace(b"'", b"''") + b"'"
def value(column, text):
    return text if column in numbers and text.strip() else quoted(text)
upsert = b"\nON DUPLICATE KEY UPDATE " + b",".join(c + b" = VALUES(" + c + b")" for c in columns[1:])
for name, tail in (("insert", b""), ("upsert", upsert)):
    with open("%s/%s-%s.sql" % (work, table, name), "wb") as out:
        for at in range(0, len(rows), bulk):
            out.write(b"START TRANSACTION;\nINSERT INTO " + table.encode() + b"(" + b",".join(columns)
                      + b")\nVALUES ")
            out.write(b",\n".join(b"(" + b",".join(value(c, v) for c, v in enumerate(row)) + b")"
                                  for row in rows[at:at + bulk]))
            out.write(tail + b";\nCOMMIT;\n")
PY
done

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
  local rows; rows=$(client -N -e "SELECT COUNT(*) FROM $table")
  printf '%-44s %8s s %9s rows/s  %s rows in the table  (%s)\n' "$name" "${seconds[$name]}" \
    "$(python3 -c "print(round($records / ${seconds[$name]}))")" "$rows" "${times[*]}"
}
plinth() {
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" "$build/plinth" --batch /AUTORUN \
    "/I=$work/run.ini" --output=summary "--log-file=$work/plinth.log"
}
baseline_plinth() {
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" "$PLINTH_BASELINE_BUILD/plinth" --batch /AUTORUN \
    "/I=$work/run.ini" --output=summary
}
plinth_with() { local report=$1; shift; ini "$report" "$@"; }

# bulk_line: the last plinth run's BULK line, how its statements were sent.
bulk_line() { grep -a ' BULK: [0-9]* statement' "$work/plinth.log" | tail -n 1 | sed 's/.* BULK: //'; }
reports=${REPORTS:-flat stock}
echo "== $records records, $runs runs each, $(nproc) cores, $(uptime | sed 's/.*load average/load average/')"
for table in $reports; do
  echo "== the $table report"
  prefix=
  columns=()
  if [ "$table" = stock ]; then
    prefix="stock: "
    columns=(stock code descr qty price d flag)
  fi
  measure "${prefix}LOAD DATA LOCAL INFILE" empty_table client -e "LOAD DATA LOCAL INFILE '$work/$table.tsv' INTO TABLE $table"
  measure "${prefix}LOAD DATA LOCAL INFILE REPLACE, half" half_table \
    client -e "LOAD DATA LOCAL INFILE '$work/$table.tsv' REPLACE INTO TABLE $table"
  measure "${prefix}array client, $bulk-row INSERTs" empty_table "$work/array_client" "$work/$table.tsv" insert "$bulk" "${columns[@]}"
  measure "${prefix}array client, $bulk-row upserts, half" half_table "$work/array_client" "$work/$table.tsv" upsert "$bulk" "${columns[@]}"
  measure "${prefix}mariadb client, $bulk-row INSERT texts" empty_table client -e "source $work/$table-insert.sql"
  measure "${prefix}mariadb client, $bulk-row upsert texts, half" half_table client -e "source $work/$table-upsert.sql"
  for variant in dense sparse failing; do
    report=$variant
    if [ "$table" = stock ]; then report=stock; [ "$variant" = dense ] || report=stock-$variant; fi
    plinth_with "$report" "DO=INSERTONLY" "BULK=$bulk"
    measure "${prefix}plinth BULK=$bulk INSERTONLY, $variant" empty_table plinth
    echo "    $(bulk_line)"
    plinth_with "$report" "DO=UPDATE&INSERT" "BULK=$bulk"
    measure "${prefix}plinth BULK=$bulk UPDATE&INSERT half, $variant" half_table plinth
    echo "    $(bulk_line)"
  done
  if [ "$table" = flat ]; then
    for report in duplicate stale; do
      plinth_with "$report" "DO=INSERTONLY" "BULK=$bulk"
      measure "plinth BULK=$bulk INSERTONLY, $report" empty_table plinth
    done
  fi
done
ratio() { python3 -c "print(round(${seconds[$2]} / ${seconds[$1]}, 2))"; }
if [[ " $reports " == *" stock "* ]]; then
  echo "== the stock report's rates as a share of the reference (its seconds over these)"
  s="stock: plinth BULK=$bulk"
  printf '%-58s %s\n' \
    "stock: array client INSERTs / LOAD DATA" "$(ratio "stock: array client, $bulk-row INSERTs" "stock: LOAD DATA LOCAL INFILE")" \
    "stock: INSERTONLY dense / LOAD DATA" "$(ratio "$s INSERTONLY, dense" "stock: LOAD DATA LOCAL INFILE")" \
    "stock: UPDATE&INSERT dense / LOAD DATA REPLACE" "$(ratio "$s UPDATE&INSERT half, dense" "stock: LOAD DATA LOCAL INFILE REPLACE, half")" \
    "stock: INSERTONLY dense / array client" "$(ratio "$s INSERTONLY, dense" "stock: array client, $bulk-row INSERTs")" \
    "stock: INSERTONLY sparse / dense" "$(ratio "$s INSERTONLY, sparse" "$s INSERTONLY, dense")" \
    "stock: UPDATE&INSERT sparse / dense" "$(ratio "$s UPDATE&INSERT half, sparse" "$s UPDATE&INSERT half, dense")" \
    "stock: INSERTONLY 1% failing / clean" "$(ratio "$s INSERTONLY, failing" "$s INSERTONLY, dense")" \
    "stock: UPDATE&INSERT 1% failing / clean" "$(ratio "$s UPDATE&INSERT half, failing" "$s UPDATE&INSERT half, dense")"
fi
if [[ " $reports " != *" flat "* ]]; then
  exit 0
fi
table=flat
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
