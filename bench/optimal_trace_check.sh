#!/bin/sh
# Searches for a shortest (--diagnostic 1) or fastest (--diagnostic 2) trace
# beside the searches they are measured against, on one worker: verdict,
# stored and explored states, time and peak memory. Convex hulls
# (--state-representation 3), depth-first orders (--search-order 1), the
# difference extrapolation (--extrapolation 2) and bit-state hashing (-Z) once
# searched for minutes or for ever here.
# Usage: bench/optimal_trace_check.sh [engine binary] [seconds allowed per check]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
LIMIT=${2:-120}
MODELS=$(dirname "$0")/../tests/models
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/run_check.sh"

row() {
    model=$1 options=$2 query=$3
    if run_check "$MODELS/$model" "$options" "$query"; then
        printf '%-24s %-48s %4s %9s %9s %8s %6s  %s\n' "$model" "$options" "${verdict:-?}" "${stored:-?}" \
            "${explored:-?}" "$secs" "$mib" "$query"
    else
        printf '%-24s %-48s %4s %9s %9s %8s %6s  %s\n' "$model" "$options" "-" "-" "-" ">$LIMIT" "-" "$query"
    fi
}

printf '%-24s %-48s %4s %9s %9s %8s %6s  %s\n' model options res stored explored time_s MiB query
wide="E<> P4.l1 && P1.a0 >= 0"
for options in "--state-representation 3 --diagnostic 1" "--state-representation 3 --diagnostic 2" \
    "--state-representation 3 --diagnostic 0" "--diagnostic 1" "--diagnostic 2"; do
    row hull_optimal_trace.xml "$options" "$wide"
done
for query in "E<> true" "E<> false"; do
    for options in "-A --diagnostic 1" "-A --diagnostic 2" "-A --diagnostic 1 --search-order 1" \
        "-A --diagnostic 0" "--diagnostic 1"; do
        row hull_optimal_trace_b.xml "$options" "$query"
    done
done
for query in "A[] not (P1.l4 && P2.l2 && P3.l3)" "E<> P1.l2 && P2.l0 && P3.x0 >= 24"; do
    for options in "--search-order 1 --diagnostic 1" "--search-order 0 --diagnostic 1"; do
        row depth_first_revisits.xml "$options" "$query"
    done
done
late="E<> P1.l1 && P2.l2 && P3.l4 && P1.x0 > 8"
deep="E<> P3.l5 && P1.l2 && P2.l3 && P3.x0 > 19 && P2.x0 < 4"
for query in "$late" "A[] true" "$deep"; do
    for options in "--search-order 1 --diagnostic 1" "--search-order 0 --diagnostic 1" \
        "--search-order 0 --diagnostic 2" "--search-order 0 --diagnostic 0" \
        "--search-order 1 --diagnostic 1 --extrapolation 4" "--search-order 0 --diagnostic 1 --extrapolation 4" \
        "--search-order 1 --diagnostic 1 --extrapolation 2" "--search-order 0 --diagnostic 1 --extrapolation 2" \
        "--search-order 0 --diagnostic 2 --extrapolation 2" "--search-order 0 --diagnostic 0 --extrapolation 2" \
        "--state-representation 3 --diagnostic 1 --extrapolation 2" \
        "--state-representation 3 --diagnostic 0 --extrapolation 2"; do
        row bfs_reexplores.xml "$options" "$query"
    done
done
for options in "-Z --diagnostic 2" "-Z --diagnostic 1" "--diagnostic 2"; do
    row train_gate.xml "$options" "E<> deadlock"
done
