#!/usr/bin/env bash
# Everything the tests need, from a fresh machine: packages, build, a private database server and
# a private three-node Galera cluster (stopped again once the tests have run), every test; the
# Debian package built, checked by lintian, installed, run and removed again;
# the same tests built with AddressSanitizer and UBSan; every fuzz target for a bounded time;
# and the server stopped again.
#   PLINTH_FUZZ_SECONDS (default 90) is each fuzz target's time: six targets, nine minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${PLINTH_BUILD_DIR:-build}

source scripts/db-server.sh
source scripts/galera-cluster.sh
# The cluster's nodes run as the mysql user, so their directory is one that user can reach.
cluster=$(mktemp -d /tmp/plinth-cluster.XXXXXX)
trap 'galera_stop; rm -rf "$cluster"; db_stop' EXIT
db_start "$(pwd)/$build/test-db"
echo "== a three-node Galera cluster"
galera_start "$cluster"

echo "== tests"
ctest --test-dir "$build" --output-on-failure -j2
galera_stop
unset PLINTH_CLUSTER_HOSTS PLINTH_CLUSTER_DIR

echo "== the Debian package"
scripts/check-package.sh

echo "== tests built with AddressSanitizer and UBSan"
asan=${PLINTH_SANITIZE_BUILD_DIR:-build-asan}
PLINTH_BUILD_DIR=$asan scripts/build.sh -DPLINTH_SANITIZE=ON
# The layering and formatting checks read sources only; the first run has done them.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$(pwd)/tests/sanitizer/lsan.supp \
  ctest --test-dir "$asan" --output-on-failure -j2 -E '^(layers|format)'

echo "== fuzz targets"
scripts/fuzz.sh "${PLINTH_FUZZ_SECONDS:-90}"
