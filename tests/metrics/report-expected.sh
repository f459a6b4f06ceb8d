#!/usr/bin/env bash
# debian/plinth-report-expected outside systemd: what a start writes beside a report's metrics
# file (promtool accepts it, mode 0644 whatever the umask), that a second start keeps the time,
# that a stop of a timer that is not enabled removes the file, and what it refuses. The units
# around it, enabling and disabling a timer, are tried under a real systemd by
# scripts/systemd-stage.sh.
#   report-expected.sh SCRIPT PROMTOOL
set -euo pipefail
script=$1 promtool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "report-expected: $*" >&2; exit 1; }
# A report name no machine has a timer of, so that no enable link is found.
name=plinthtest$$
run() { PLINTH_METRICS_FILE=$1 "$script" "$2" "$name"; }

umask 077
run "$dir/plinth-r.prom" start
expected=$dir/plinth-r.expected.prom
[ "$(stat -c %a "$expected")" = 644 ] || fail "mode $(stat -c %a "$expected")"
"$promtool" check metrics <"$expected" || fail "promtool refuses: $(cat "$expected")"
sample=$(grep -v '^#' "$expected")
[[ $sample =~ ^plinth_report_expected_since_timestamp_seconds\{config=\"/etc/plinth/$name.ini\",report=\"$name\"\}\ ([0-9]+)$ ]] ||
  fail "the file holds: $sample"
now=$(date +%s)
((now - BASH_REMATCH[1] < 60 && BASH_REMATCH[1] <= now)) || fail "the time is ${BASH_REMATCH[1]}, now $now"
[ -z "$(find "$dir" -name '*.prom.*')" ] || fail "a temporary file is left: $(ls "$dir")"

# A start finds the time it wrote before and keeps it.
sed -i 's/} [0-9]*$/} 1000/' "$expected"
run "$dir/plinth-r.prom" start
[ "$(grep -v '^#' "$expected" | cut -d' ' -f2)" = 1000 ] || fail "a second start wrote: $(cat "$expected")"

# The timer is not enabled: a stop ends the expectation.
run "$dir/plinth-r.prom" stop
[ ! -e "$expected" ] || fail "a stop left the file"
run "$dir/plinth-r.prom" stop || fail "a second stop failed"

# A metrics file not named .prom (which the collector would not read): the expectation is read.
run "$dir/plinth-r.txt" start
[ -f "$dir/plinth-r.txt.expected.prom" ] || fail "no expectation beside plinth-r.txt: $(ls "$dir")"

# Without PLINTH_METRICS_FILE nothing is expected, and nothing written.
rm -f "$dir"/*
PLINTH_METRICS_FILE='' "$script" start "$name" || fail "a start without PLINTH_METRICS_FILE failed"
[ -z "$(ls "$dir")" ] || fail "a start without PLINTH_METRICS_FILE wrote $(ls "$dir")"

# A relative file, and a name that is no report's, are refused.
status=0
PLINTH_METRICS_FILE=plinth-r.prom "$script" start "$name" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "a relative PLINTH_METRICS_FILE gave status $status"
status=0
PLINTH_METRICS_FILE=$dir/plinth-r.prom "$script" start 'a"b' 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "the name a\"b gave status $status"
[ -z "$(ls "$dir")" ] || fail "a refused start wrote $(ls "$dir")"
echo "report-expected: passed"
