#!/bin/sh
# Reads the same flat report with step 2 and with pandas read_fwf, side by side, and prints
# wall time, CPU time and peak memory of each as /usr/bin/time -v measures them.
# Usage: bench/compare_read.sh BUILD_DIR [REPORT]   (the report is generated when missing)
set -eu
build=${1:?usage: compare_read.sh BUILD_DIR [REPORT]}
report=${2:-/tmp/plinth-bench/flat.txt}
here=$(dirname "$0")
if [ ! -f "$report" ]; then
    mkdir -p "$(dirname "$report")"
    python3 "$here/generate_report.py" "$report"
fi
measure() {
    label=$1
    shift
    /usr/bin/time -v "$@" >/tmp/plinth-bench-out.$$ 2>/tmp/plinth-bench-time.$$
    head -n 1 /tmp/plinth-bench-out.$$
    awk -v label="$label" -F': ' '
        /Elapsed \(wall clock\)/ { wall = $2 }
        /User time/ { user = $2 }
        /System time/ { sys = $2 }
        /Maximum resident set size/ { rss = $2 }
        END { printf "%s: wall %s, user %s s, system %s s, peak RSS %.0f MB\n", label, wall, user, sys, rss / 1024 }
    ' /tmp/plinth-bench-time.$$
    rm -f /tmp/plinth-bench-out.$$ /tmp/plinth-bench-time.$$
}
ls -l "$report"
cat "$report" >/dev/null  # both read from the page cache
measure plinth "$build/bench/plinth_bench_read" "$report" flat
measure pandas /usr/bin/python3 "$here/pandas_read_fwf.py" "$report"
