#!/bin/sh
# One fuzz target for a few seconds on its corpus and seeds; fails on any
# finding (crash, sanitizer report, hang, leak). Prints the executions made.
set -u
target=$1 corpus=$2 seeds=$3 seconds=$4 max_len=$5
mkdir -p "$corpus"
cd "$corpus/.." || exit 1
log=$(mktemp)
"$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1
status=$?
grep -v "	\(NEW\|REDUCE\|pulse\) " "$log" | tail -40
rm -f "$log"
exit $status
