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
. "$(dirname "$0")/run_check.sh"
printf '%6s %6s %8s %10s %10s %10s %10s\n' order extrap verdict stored explored time_s peak_MiB
for order in 0 1; do
    for extrapolation in default 2; do
        options="--search-order $order"
        if [ "$extrapolation" != default ]; then options="$options --extrapolation $extrapolation"; fi
        if run_check "$MODEL" "$options" "$QUERY"; then
            printf '%6s %6s %8s %10s %10s %10s %10s\n' "$order" "$extrapolation" "${verdict:-?}" "${stored:-?}" \
                "${explored:-?}" "$secs" "$mib"
        else
            printf '%6s %6s %8s %10s %10s %10s %10s\n' "$order" "$extrapolation" "-" "-" "-" ">$LIMIT" "-"
        fi
    done
done
