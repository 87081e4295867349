#!/bin/sh
# The whole state space of a random three-process network
# (tests/models/bfs_reexplores.xml) on one worker, for a safety and a
# reachability query, breadth first and depth first, under the default and
# the difference extrapolation: verdict, stored and explored states, time and
# peak memory. A process loops round two locations with a clock reset while
# the others' clocks run on, each round widening the zones a little; breadth
# first, every narrow zone's successors were explored a level behind the
# wider zone's (790,440 explored for 1,189 stored under the difference
# extrapolation).
# Usage: bench/bfs_reexplores_check.sh [engine binary] [seconds allowed per check]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
LIMIT=${2:-600}
MODEL=$(dirname "$0")/../tests/models/bfs_reexplores.xml
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%-6s %6s %6s %8s %10s %10s %10s %10s\n' query order extrap verdict stored explored time_s peak_MiB
for query in "A[] true" "E<> P1.l1 && P2.l2 && P3.l4 && P1.x0 > 8"; do
    name=$(echo "$query" | cut -c1-3)
    for order in 0 1; do
        for extrapolation in default 2; do
            options="--search-order $order"
            if [ "$extrapolation" != default ]; then options="$options --extrapolation $extrapolation"; fi
            python3 - "$MODEL" "$query" "$options" > "$dir/req" <<'PY'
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
                printf '%-6s %6s %6s %8s %10s %10s %10s %10s\n' "$name" "$order" "$extrapolation" "${verdict:-?}" \
                    "${stored:-?}" "${explored:-?}" "$secs" "$((kib / 1024))"
            else
                printf '%-6s %6s %6s %8s %10s %10s %10s %10s\n' "$name" "$order" "$extrapolation" "-" "-" "-" \
                    ">$LIMIT" "-"
            fi
        done
    done
done
