#!/usr/bin/env bash
# Configures and builds into build/ (or $PLINTH_BUILD_DIR): the program, the tests and the
# benchmarks. Extra arguments go to cmake's configure step; scripts/build.sh --program-only
# builds the program alone (what the demo and run.sh need, without the test packages).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PLINTH_BUILD_DIR:-build}
parts=(-DPLINTH_BUILD_TESTS=ON -DPLINTH_BUILD_BENCHMARKS=ON)
if [ "${1:-}" = "--program-only" ]; then
  shift
  parts=(-DPLINTH_BUILD_TESTS=OFF -DPLINTH_BUILD_BENCHMARKS=OFF)
fi
# The compiler cache: paths taken relative to the checkout and the build directory left out of the
# hash, so that a second checkout (a clean clone, a worktree) reuses what the first compiled.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$(pwd);CCACHE_NOHASHDIR=1;ccache")
fi
cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${parts[@]}" "$@" >/dev/null
cmake --build "$build"
