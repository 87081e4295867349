#!/bin/sh
# Bound queries over copied clocks beside difference constraints, and over
# conditions no reachable state meets (tests/models/bounds_copy_diagonal_*.xml,
# bounds_empty_condition.xml), on one worker, in every search order, under
# convex hulls and bit-state hashing and without extrapolation: answer, stored
# and explored states, time and peak memory. Each once searched on for ever
# or explored many times what it stored; the stage that frees growing clocks
# has to close their loops. The clocks of a bound query are read up to
# thresholds first (driver/model_checker_bounds.cpp), and growing loops are
# found on the ways to states above them (driver/search/growing_loops.h):
# the copied, compared, set and free-clock models answer at once.
# Usage: bench/bound_query_check.sh [engine binary] [seconds allowed per check]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
LIMIT=${2:-60}
MODELS=$(dirname "$0")/../tests/models
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/run_check.sh"
printf '%-24s %-32s %-34s %8s %8s %9s %8s %8s\n' model query options result stored explored time_s peak_MiB
row() {
    model=$1; query=$2; options=$3
    if run_check "$MODELS/$model.xml" "$options" "$query"; then
        [ "$verdict" = E ] && result=E
        printf '%-24s %-32s %-34s %8s %8s %9s %8s %8s\n' "$model" "$query" "$options" "${result:-?}" \
            "${stored:-?}" "${explored:-?}" "$secs" "$mib"
    else
        printf '%-24s %-32s %-34s %8s %8s %9s %8s %8s\n' "$model" "$query" "$options" - - - ">$LIMIT" -
    fi
}
for options in "--search-order 0" "--search-order 1" "--search-order 2" "--search-order 3 --diagnostic 1" \
    "--search-order 4 --diagnostic 1" "--state-representation 3" "--state-representation 3 --search-order 1" \
    "--state-representation 2 --extrapolation 1" "--extrapolation 1"; do
    row bounds_copy_diagonal_a "sup: x2" "$options"
    row bounds_copy_diagonal_b "inf{P1.L1 && x3 - x0 > 2}: x0" "$options"
    row bounds_copy_diagonal_c "sup{x2 < 5}: x2" "$options"
    row bounds_empty_condition "inf{x2 < 0}: x1" "$options"
    row bounds_copy_compared "sup: x" "$options"
    row bounds_copy_swap "sup: x1" "$options"
    row bounds_copy_swap "inf: x1" "$options"
    row bounds_set_beside_difference "sup: x0" "$options"
    row bounds_set_beside_difference "sup: x2" "$options"
    row bounds_copy_beside_difference "sup: x1" "$options"
    row bounds_copy_beside_difference "inf: x1" "$options"
done
# A network whose exact zones multiply far past the plain search (A[] true).
for query in "A[] true" "sup: P3.x0"; do
    row bounds_free_clock_network "$query" ""
done
