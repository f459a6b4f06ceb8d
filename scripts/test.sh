#!/usr/bin/env bash
# Everything the tests need, from a fresh machine: packages, build, a private database server,
# every test, and the server stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${PLINTH_BUILD_DIR:-build}

source scripts/db-server.sh
trap db_stop EXIT
db_start "$(pwd)/$build/test-db"

ctest --test-dir "$build" --output-on-failure -j2
