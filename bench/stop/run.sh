#!/usr/bin/env bash
# How long the serial service takes to end on SIGTERM while it goes through its host list after
# losing the server, and how long one attempt to reconnect takes when a name server does not
# answer, against a private MariaDB server.
#   bench/stop/run.sh [plinth binary]   (default: build/plinth; the name server part needs root)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PLINTH_BUILD_DIR:-build}
plinth=${1:-$build/plinth}
[ -x "$plinth" ] || cmake --build "$build" --target plinth >/dev/null

source scripts/db-server.sh
work=$(mktemp -d)
trap 'db_stop 2>/dev/null; rm -rf "$work"' EXIT
db_start "$work/db"
"${DB_CLIENT[@]}" -e "CREATE DATABASE bench_stop; CREATE TABLE bench_stop.t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(20))"
python3 bench/stop/stop_time.py "$plinth" "$work" "$PLINTH_TEST_DB_PORT" "$DB_DIR"
