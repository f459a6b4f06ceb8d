#!/usr/bin/env bash
# The test command. Installs what the tests need, builds, starts a private MariaDB server and
# runs every test against it (unit, window, serial and database tests, the generated bulk
# comparison, the layering, format and documentation link checks), then stops the server.
#
#   scripts/test.sh          the test command: what a change needs before it is committed
#   scripts/test.sh --all    the full check that CI runs: the same, then a private three-node
#                            Galera cluster and the cluster tests, a real Prometheus server
#                            scraping a serial service, the Debian package (built, checked by
#                            lintian, installed, run, removed), the package under a real
#                            systemd in a container (scripts/systemd-stage.sh), the tests again
#                            built with AddressSanitizer and UBSan, and every fuzz target for a
#                            while
#
#   PLINTH_FUZZ_SECONDS (default 45) is each fuzz target's time under --all: six targets.
#   PLINTH_BULK_CASES overrides the generated bulk comparison's number of cases.
# Each stage prints its time when it ends; the README's table of test commands quotes them.
set -euo pipefail
cd "$(dirname "$0")/.."
all=false
case "${1:-}" in
  "") ;;
  --all) all=true ;;
  *) echo "usage: scripts/test.sh [--all]" >&2; exit 2 ;;
esac

stage_started=$SECONDS
stage() {
  [ -z "${stage_name:-}" ] || echo "== $stage_name: $((SECONDS - stage_started)) s"
  stage_name=$1 stage_started=$SECONDS
  [ -z "$stage_name" ] || echo "== $stage_name"
}

if $all; then scripts/install-deps.sh all; else scripts/install-deps.sh test; fi
build=${PLINTH_BUILD_DIR:-build}
stage "build"
scripts/build.sh

source scripts/db-server.sh
cleanup() { if $all; then galera_stop; rm -rf "${cluster:-}"; fi; db_stop; }
trap cleanup EXIT
stage "tests against a private server"
db_start "$(pwd)/$build/test-db"
# The generated bulk comparison: 200 cases in the test command, more in the full check, 60 under
# the sanitizers (the test's own defaults).
bulk_cases=${PLINTH_BULK_CASES:-}
if $all; then export PLINTH_BULK_CASES=${bulk_cases:-1000}; fi
ctest --test-dir "$build" --output-on-failure -j2 -LE 'cluster|prometheus'

if ! $all; then
  stage ""
  exit 0
fi

stage "a three-node Galera cluster and the cluster tests"
source scripts/galera-cluster.sh
# The cluster's nodes run as the mysql user, so their directory is one that user can reach.
cluster=$(mktemp -d /tmp/plinth-cluster.XXXXXX)
galera_start "$cluster"
ctest --test-dir "$build" --output-on-failure -L cluster
galera_stop
unset PLINTH_CLUSTER_HOSTS PLINTH_CLUSTER_DIR

stage "a real Prometheus"
ctest --test-dir "$build" --output-on-failure -L prometheus

stage "the Debian package"
scripts/check-package.sh

stage "real systemd"
scripts/systemd-stage.sh

stage "tests built with AddressSanitizer and UBSan"
if [ -n "$bulk_cases" ]; then export PLINTH_BULK_CASES=$bulk_cases; else unset PLINTH_BULK_CASES; fi
asan=${PLINTH_SANITIZE_BUILD_DIR:-build-asan}
# -O1 with line tables only, as AddressSanitizer's own guide advises: the stack traces keep their
# file and line, and the stage compiles in half the time of -O2 -g.
PLINTH_BUILD_DIR=$asan scripts/build.sh -DPLINTH_SANITIZE=ON -DPLINTH_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
# The checks that read sources only have run above; the cluster is gone.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$(pwd)/tests/sanitizer/lsan.supp PLINTH_SANITIZED=1 \
  ctest --test-dir "$asan" --output-on-failure -j2 -LE 'cluster|source|prometheus'

stage "fuzz targets"
scripts/fuzz.sh "${PLINTH_FUZZ_SECONDS:-45}"
stage ""
