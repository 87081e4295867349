#!/bin/sh
# The whole state space of a random four-process network
# (tests/models/depth_first_revisits.xml) on one worker, breadth first and
# depth first, under the default and the difference extrapolation: verdict,
# stored and explored states, time and peak memory. Depth first, the zones of
# a discrete part come one interleaving at a time; a search that explores each
# at once explores the same subtree again under every wider zone that follows
# (minutes under the difference extrapolation).
# Usage: bench/depth_first_check.sh [engine binary] [seconds allowed per check]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
LIMIT=${2:-600}
MODEL=$(dirname "$0")/../tests/models/depth_first_revisits.xml
QUERY="A[] not (P1.l4 && P2.l2 && P3.l3)"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%6s %6s %8s %10s %10s %10s %10s\n' order extrap verdict stored explored time_s peak_MiB
for order in 0 1; do
    for extrapolation in default 2; do
        options="--search-order $order"
        if [ "$extrapolation" != default ]; then options="$options --extrapolation $extrapolation"; fi
        python3 - "$MODEL" "$QUERY" "$options" > "$dir/req" <<'PY'
import json, sys
print(json.dumps({"cmd": "newXMLSystem3", "args": open(sys.argv[1]).read()}))
print(json.dumps({"cmd": "setOptions", "args": sys.argv[3]}))
print(json.dumps({"cmd": "modelCheck", "args": sys.argv[2]}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
        if VELMOR_WORKERS=1 VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" \
            timeout "$LIMIT" "$ENGINE" < "$dir/req" > "$dir/out" 2> "$dir/err"; then
            verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
            stored=$(grep -o 'stored [0-9]*' "$dir/err" | tail -1 | cut -d' ' -f2)
            explored=$(grep -o 'explored [0-9]*' "$dir/err" | tail -1 | cut -d' ' -f2)
            read -r secs kib < "$dir/t"
            printf '%6s %6s %8s %10s %10s %10s %10s\n' "$order" "$extrapolation" "${verdict:-?}" "${stored:-?}" \
                "${explored:-?}" "$secs" "$((kib / 1024))"
        else
            printf '%6s %6s %8s %10s %10s %10s %10s\n' "$order" "$extrapolation" "-" "-" "-" ">$LIMIT" "-"
        fi
    done
done
