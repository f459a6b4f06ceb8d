#!/usr/bin/env bash
# Step 4 in batches against the server's own bulk path, pandas and step 4 record by record, all
# against one private server in one run, over RECORDS records of the flat report:
#   - plinth --batch, DO=INSERTONLY and DO=UPDATE&INSERT (half the keys already in the table),
#     record by record and with BULK=1000;
#   - LOAD DATA LOCAL INFILE of the same rows (a TSV made from plinth --preview) into an empty table;
#   - pandas DataFrame.to_sql of the same TSV (SQLAlchemy and PyMySQL) into an empty table.
# Rows per second of the writing alone (plinth's from its SUMMARY line), and peak memory of each
# plinth run. Installs python3-sqlalchemy, python3-pymysql and time when missing.
#   bench/bulk/run.sh [RECORDS]        (default 200000)
set -euo pipefail
cd "$(dirname "$0")/../.."
records=${1:-200000}
build=${PLINTH_BUILD_DIR:-build}
missing=()
for package in python3-pandas python3-sqlalchemy python3-pymysql time; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
cmake --build "$build" --target plinth >/dev/null
work=$(mktemp -d /tmp/plinth-bench-bulk.XXXXXX)
source scripts/db-server.sh
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/server"

python3 bench/generate_report.py --lines "$records" "$work/flat.txt" >/dev/null
mkdir -p "$work/client" "$work/state"
printf '[plinth]\npassword=%s\n' "$PLINTH_TEST_DB_PASSWORD" >"$work/client/my.cnf"
# The configuration with the given SETUP lines.
ini() {
  {
    printf '[SETUP]\nTXTFILE=%s\nSQLHOST=%s\nSQLUSER=%s\nSQLDB=bench\n' "$work/flat.txt" \
      "$PLINTH_TEST_DB_HOST" "$PLINTH_TEST_DB_USER"
    printf '%s\n' "$@"
    sed 1,2d bench/gui/flat.ini
  } >"$work/run.ini"
}
sql() { "${DB_CLIENT[@]}" --local-infile=1 bench -e "$1"; }
empty_table() {
  "${DB_CLIENT[@]}" -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench;
    CREATE TABLE bench.flat (item VARCHAR(10) PRIMARY KEY, descr VARCHAR(30), qty INT,
      price VARCHAR(10), code VARCHAR(13)) ENGINE=InnoDB"
}
half_table() {
  empty_table
  sql "LOAD DATA LOCAL INFILE '$work/half.tsv' INTO TABLE flat"
}
rate() { python3 -c "print(round($records / $1))"; }

ini "DO=INSERTONLY"
MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" "$build/plinth" --preview "/I=$work/run.ini" \
  | tail -n +2 >"$work/rows.tsv"
awk 'NR % 2 == 0' "$work/rows.tsv" >"$work/half.tsv"
[ "$(wc -l <"$work/rows.tsv")" -eq "$records" ] || { echo "the preview has not $records rows" >&2; exit 1; }

# plinth NAME SETUP-LINES...: step 4's seconds from the SUMMARY line, and the peak memory.
plinth() {
  local name=$1; shift
  ini "$@"
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" /usr/bin/time -f "%M" -o "$work/peak" \
    "$build/plinth" --batch /AUTORUN "/I=$work/run.ini" --output=summary >"$work/out" 2>&1 || {
    cat "$work/out" >&2; exit 1; }
  local seconds; seconds=$(sed -n "s/^SUMMARY: .*, \([0-9.]*\) s.*/\1/p" "$work/out" | head -1)
  local rows; rows=$(sql "SELECT COUNT(*) FROM flat" | tail -1)
  printf '%-38s %8s s %9s rows/s %8s KB peak  %s rows\n' "$name" "$seconds" "$(rate "$seconds")" \
    "$(cat "$work/peak")" "$rows"
}

echo "== $records records, $(nproc) cores, $(uptime | sed 's/.*load average/load average/')"
empty_table
start=$(date +%s.%N)
sql "LOAD DATA LOCAL INFILE '$work/rows.tsv' INTO TABLE flat"
seconds=$(python3 -c "print(round($(date +%s.%N) - $start, 2))")
printf '%-38s %8s s %9s rows/s\n' "LOAD DATA LOCAL INFILE" "$seconds" "$(rate "$seconds")"

empty_table
/usr/bin/python3 - "$work/rows.tsv" <<'PY'
import csv, os, sys, time
import pandas
import sqlalchemy
frame = pandas.read_csv(sys.argv[1], sep="\t", header=None, names=["item", "descr", "qty", "price", "code"],
                        dtype=str, keep_default_na=False, quoting=csv.QUOTE_NONE)
engine = sqlalchemy.create_engine("mysql+pymysql://%s:%s@%s:%s/bench?charset=utf8mb4" % (
    os.environ["PLINTH_TEST_DB_USER"], os.environ["PLINTH_TEST_DB_PASSWORD"],
    os.environ["PLINTH_TEST_DB_HOST"], os.environ["PLINTH_TEST_DB_PORT"]))
start = time.monotonic()
frame.to_sql("flat", engine, if_exists="append", index=False, chunksize=1000)
seconds = time.monotonic() - start
print("%-38s %8.2f s %9d rows/s" % ("pandas %s to_sql" % pandas.__version__, seconds, len(frame) / seconds))
PY

empty_table
plinth "record by record, INSERTONLY" "DO=INSERTONLY"
empty_table
plinth "BULK=1000, INSERTONLY" "DO=INSERTONLY" "BULK=1000"
half_table
plinth "record by record, UPDATE&INSERT, half" "DO=UPDATE&INSERT"
half_table
plinth "BULK=1000, UPDATE&INSERT, half" "DO=UPDATE&INSERT" "BULK=1000"
