#!/usr/bin/env bash
# The GUI's step 4 over RECORDS records of the flat report, run RUNS times in one start of the
# program with the log window open, against the same records written headless; peak memory of
# each, and the time LOG takes to open afterwards. Then Stop, pressed as an operator presses it
# halfway through step 4: the time until the step has ended and the window is idle again.
# Needs /usr/bin/time (package time). See bench/gui/README.md.
#   bench/gui/run.sh [RECORDS] [RUNS]        (defaults: 1000000 records, 2 runs)
# Environment:
#   PLINTH_BASELINE_BUILD=DIR  another build (of another commit, with this bench's source) measured
#                              beside this one in the same run, the two taking turns
#   MEMORY_STARTS=N            starts of the window for the peak memory, each RUNS runs (default 3)
#   STOP_RUNS=N                stopped runs, each in a start of its own (default 5; 0: none)
#   STOP_AFTER=N               records written before Stop is pressed (default RECORDS / 2)
set -euo pipefail
cd "$(dirname "$0")/../.."
records=${1:-1000000}
runs=${2:-2}
memory_starts=${MEMORY_STARTS:-3}
stop_runs=${STOP_RUNS:-5}
stop_after=${STOP_AFTER:-$((records / 2))}
names=(now)
builds=("${PLINTH_BUILD_DIR:-build}")
if [ -n "${PLINTH_BASELINE_BUILD:-}" ]; then
  names=(baseline now)
  builds=("$PLINTH_BASELINE_BUILD" "${builds[0]}")
fi
for build in "${builds[@]}"; do
  cmake --build "$build" --target plinth plinth_bench_gui_run >/dev/null
done
work=$(mktemp -d /tmp/plinth-bench-gui.XXXXXX)
source scripts/db-server.sh
trap 'db_stop; rm -rf "$work"' EXIT
db_start "$work/server"

python3 bench/generate_report.py --lines "$records" "$work/flat.txt" >/dev/null
mkdir -p "$work/client" "$work/state"
printf '[plinth]\npassword=%s\n' "$PLINTH_TEST_DB_PASSWORD" >"$work/client/my.cnf"
{
  printf '[SETUP]\nTXTFILE=%s\nSQLHOST=%s\nSQLUSER=%s\nSQLDB=bench\n' "$work/flat.txt" \
    "$PLINTH_TEST_DB_HOST" "$PLINTH_TEST_DB_USER"
  sed 1d bench/gui/flat.ini
} >"$work/flat.ini"
make_table() {
  "${DB_CLIENT[@]}" -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench;
    CREATE TABLE bench.flat (item VARCHAR(10) PRIMARY KEY, descr VARCHAR(30), qty INT,
      price VARCHAR(10), code VARCHAR(13))"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
# The run's log files are hundreds of MB; each start's goes once its figures are taken.
forget_logs() { rm -f "$work"/state/plinth/*.log; }
window() { # BUILD [ARGS...]: the window on the offscreen platform, its output in $work/out
  local build=$1
  shift
  make_table
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen \
    /usr/bin/time -f "window peak: %M KB, %e s" "$build/bench/plinth_bench_gui_run" "$work/flat.ini" "$@" \
    >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  grep -v -e 'XDG_RUNTIME_DIR' -e 'This plugin does not support' "$work/out" | sed 's/^/    /'
  echo "    log file: $(du -cm "$work"/state/plinth/*.log | tail -1 | cut -f1) MB"
  forget_logs
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
declare -A peaks stops headless

for i in "${!builds[@]}"; do
  echo "== ${names[$i]} (${builds[$i]}) headless: plinth --batch /AUTORUN --output=summary, $records records into an empty table; load $(load)"
  make_table
  MYSQL_HOME="$work/client" XDG_STATE_HOME="$work/state" /usr/bin/time -f "headless peak: %M KB, %e s" \
    "${builds[$i]}/plinth" --batch /AUTORUN "/I=$work/flat.ini" --output=summary 2>&1 | tee "$work/out" | sed 's/^/    /'
  headless[$i]=$(sed -n 's/^headless peak: \([0-9]*\) KB.*/\1/p' "$work/out")
  forget_logs
done

for start in $(seq 1 "$memory_starts"); do
  for i in "${!builds[@]}"; do
    echo "== ${names[$i]} window (offscreen), start $start: $runs runs of step 4, the log window open; load $(load)"
    window "${builds[$i]}" "$runs"
    peaks[$i]+="$(sed -n 's/^window peak: \([0-9]*\) KB.*/\1/p' "$work/out") "
  done
done

for run in $(seq 1 "$stop_runs"); do
  # The presses fall evenly over the 200 ms between two paints of the progress.
  delay=$(((2 * run - 1) * 100 / stop_runs))
  for i in "${!builds[@]}"; do
    echo "== ${names[$i]} window, Stop pressed ${delay} ms after $stop_after records were shown; load $(load)"
    window "${builds[$i]}" 1 --stop-after="$stop_after" --press-delay="$delay"
    stops[$i]+="$(sed -n 's/^stop 1: .* idle after \([0-9.]*\) s.*/\1/p' "$work/out") "
  done
done

echo "== $records records, $runs runs a start; load at the end $(load)"
for i in "${!builds[@]}"; do
  echo "${names[$i]}:"
  awk '{ printf "  headless peak: %.1f MB\n", $1 / 1024 }' <<<"${headless[$i]}"
  if [ "$memory_starts" -gt 0 ]; then
    echo "  window peak, median of $memory_starts starts: $(tr ' ' '\n' <<<"${peaks[$i]}" | grep . | median |
      awk '{ printf "%.1f MB", $1 / 1024 }') (KB: ${peaks[$i]% })"
  fi
  if [ "$stop_runs" -gt 0 ]; then
    echo "  Stop until idle, median of $stop_runs: $(tr ' ' '\n' <<<"${stops[$i]}" | grep . | median) s (${stops[$i]% })"
  fi
done
