#!/bin/sh
# Leads-to through the engine as a client sees it: "Train(0).Appr --> Train(0).Cross"
# (holds) on our train-gate model and "P(1).req --> P(1).cs" (does not hold) on our
# Fischer model, for several sizes: verdict, time and peak memory.
# Usage: bench/liveness_check.sh [engine binary] [largest N]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
LAST=${2:-6}
MODELS=$(dirname "$0")/../tests/models
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

check() {  # model file, N, query
    python3 - "$1" "$2" "$3" > "$TMP/req" <<'PY'
import json, re, sys
text = re.sub(r"const int N = \d+;", "const int N = %s;" % sys.argv[2], open(sys.argv[1]).read(), count=1)
print(json.dumps({"cmd": "newXMLSystem3", "args": text}))
print(json.dumps({"cmd": "modelCheck", "args": sys.argv[3]}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
    /usr/bin/time -f '%e %M' -o "$TMP/t" "$ENGINE" < "$TMP/req" > "$TMP/out"
    verdict=$(grep -o '"status":"[A-Z]"' "$TMP/out" | head -1 | cut -d'"' -f4)
    read -r secs kib < "$TMP/t"
    printf '%-10s %3s %8s %10s %10s\n' "$(basename "$1" .xml)" "$2" "${verdict:-?}" "$secs" "$((kib / 1024))"
}

printf '%-10s %3s %8s %10s %10s\n' model N verdict time_s peak_MiB
n=2
while [ "$n" -le "$LAST" ]; do
    check "$MODELS/train_gate.xml" "$n" "Train(0).Appr --> Train(0).Cross"
    check "$MODELS/fischer.xml" "$n" "P(1).req --> P(1).cs"
    n=$((n + 1))
done
