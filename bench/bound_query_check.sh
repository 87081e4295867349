#!/bin/sh
# Bound queries over copied clocks beside difference constraints, and over
# conditions no reachable state meets (tests/models/bounds_copy_diagonal_*.xml,
# bounds_empty_condition.xml), on one worker, breadth first and depth first:
# answer, stored and explored states, time and peak memory. Each once searched
# on for ever; the stage that frees growing clocks has to close their loops.
# Usage: bench/bound_query_check.sh [engine binary] [seconds allowed per check]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
LIMIT=${2:-60}
MODELS=$(dirname "$0")/../tests/models
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/run_check.sh"
printf '%-24s %-32s %5s %8s %8s %9s %8s %8s\n' model query order result stored explored time_s peak_MiB
row() {
    model=$1; query=$2; order=$3
    if run_check "$MODELS/$model.xml" "--search-order $order" "$query"; then
        printf '%-24s %-32s %5s %8s %8s %9s %8s %8s\n' "$model" "$query" "$order" "${result:-?}" "${stored:-?}" \
            "${explored:-?}" "$secs" "$mib"
    else
        printf '%-24s %-32s %5s %8s %8s %9s %8s %8s\n' "$model" "$query" "$order" - - - ">$LIMIT" -
    fi
}
for order in 0 1; do
    row bounds_copy_diagonal_a "sup: x2" "$order"
    row bounds_copy_diagonal_b "inf{P1.L1 && x3 - x0 > 2}: x0" "$order"
    row bounds_copy_diagonal_c "sup{x2 < 5}: x2" "$order"
    row bounds_empty_condition "inf{x2 < 0}: x1" "$order"
done
