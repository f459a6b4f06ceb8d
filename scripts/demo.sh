#!/usr/bin/env bash
# The main job, end to end and without a window: installs what the program needs, builds it, starts a
# private MariaDB server, creates the example table with two items an earlier count loaded,
# shows the record grid that the example report gives, loads the report with
# "plinth --batch /AUTORUN", prints the table, and stops the server again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
scripts/build.sh --program-only
build=${PLINTH_BUILD_DIR:-build}

work=$(mktemp -d)
source scripts/db-server.sh
cleanup() { db_stop; rm -rf "$work"; }
trap cleanup EXIT
db_start "$work/db"

sql() { "${DB_CLIENT[@]}" --default-character-set=utf8mb4 "$@"; }
show_table() {
  sql -t -e "SELECT item_no, warehouse, descr, qty, counted, min_qty, on_order, shelf, loaded
             FROM plinth_demo.stock ORDER BY item_no"
}

sql <examples/stock.sql
echo "== The table before the run (two items from an earlier count)"
show_table

echo
echo "== The record grid of examples/stock.txt (plinth --preview)"
columns() { if command -v column >/dev/null; then column -t -s $'\t'; else cat; fi; }
"$build/plinth" --preview /I=examples/stock.ini | columns

# The configuration names host and user only. The password reaches the client library
# through an option file of its own ([plinth] group in $MYSQL_HOME/my.cnf), never through
# the INI file, the command line or the log.
mkdir -p "$work/client"
umask 077
printf '[plinth]\npassword=%s\n' "$PLINTH_TEST_DB_PASSWORD" >"$work/client/my.cnf"

echo
echo "== plinth --batch /AUTORUN /I=examples/stock.ini"
status=0
MYSQL_HOME="$work/client" "$build/plinth" --batch /AUTORUN /I=examples/stock.ini || status=$?
echo "(exit status $status)"

echo
echo "== The table after the run: A1001 and B2001 updated, the others inserted"
show_table
exit "$status"
