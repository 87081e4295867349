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
. "$(dirname "$0")/run_check.sh"
printf '%-6s %6s %6s %8s %10s %10s %10s %10s\n' query order extrap verdict stored explored time_s peak_MiB
for query in "A[] true" "E<> P1.l1 && P2.l2 && P3.l4 && P1.x0 > 8"; do
    name=$(echo "$query" | cut -c1-3)
    for order in 0 1; do
        for extrapolation in default 2; do
            options="--search-order $order"
            if [ "$extrapolation" != default ]; then options="$options --extrapolation $extrapolation"; fi
            if run_check "$MODEL" "$options" "$query"; then
                printf '%-6s %6s %6s %8s %10s %10s %10s %10s\n' "$name" "$order" "$extrapolation" "${verdict:-?}" \
                    "${stored:-?}" "${explored:-?}" "$secs" "$mib"
            else
                printf '%-6s %6s %6s %8s %10s %10s %10s %10s\n' "$name" "$order" "$extrapolation" "-" "-" "-" \
                    ">$LIMIT" "-"
            fi
        done
    done
done
