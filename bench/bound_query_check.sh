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
printf '%-24s %-32s %5s %8s %8s %9s %8s %8s\n' model query order result stored explored time_s peak_MiB
row() {
    model=$1; query=$2; order=$3
    python3 - "$MODELS/$model.xml" "$query" "--search-order $order" > "$dir/req" <<'PY'
import json, sys
print(json.dumps({"cmd": "newXMLSystem3", "args": open(sys.argv[1]).read()}))
print(json.dumps({"cmd": "setOptions", "args": sys.argv[3]}))
print(json.dumps({"cmd": "modelCheck", "args": sys.argv[2]}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
    if VELMOR_WORKERS=1 VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" \
        timeout "$LIMIT" "$ENGINE" < "$dir/req" > "$dir/out" 2> "$dir/err"; then
        result=$(grep -o '"result":"[^"]*"' "$dir/out" | tail -1 | cut -d'"' -f4)
        stored=$(grep -o 'stored [0-9]*' "$dir/err" | tail -1 | cut -d' ' -f2)
        explored=$(grep -o 'explored [0-9]*' "$dir/err" | tail -1 | cut -d' ' -f2)
        read -r secs kib < "$dir/t"
        printf '%-24s %-32s %5s %8s %8s %9s %8s %8s\n' "$model" "$query" "$order" "${result:-?}" "${stored:-?}" \
            "${explored:-?}" "$secs" "$((kib / 1024))"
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
