#!/bin/sh
# Learning runs per second of every learning method (0 covariance, 1 splitting,
# 2 logistic regression, 3 naive, 4 Q-learning, 5 model learning) on one game
# of our own (tests/models/learn_race.xml: pick the quick route), each with
# the run filters 0, 1 and 2 where the method has them: the runs the answer
# reports, the seconds of the query and their quotient.
# Usage: bench/learning_check.sh [engine binary] [seed]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
SEED=${2:-7}
MODEL=$(dirname "$0")/../tests/models/learn_race.xml
QUERY='strategy S = minE(x) [<=10] : <> P.G'

requests() {  # options
    python3 - "$MODEL" "$1" "$QUERY" <<'PY'
import json, sys
print(json.dumps({"cmd": "setOptions", "args": sys.argv[2]}))
print(json.dumps({"cmd": "newXMLSystem3", "args": open(sys.argv[1]).read()}))
print(json.dumps({"cmd": "modelCheck", "args": sys.argv[3]}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
}

printf '%-7s %-7s %8s %9s %10s\n' method filter runs seconds runs/s
for method in 0 1 2 3 4 5; do
    case $method in [0-3]) filters="0 1 2" ;; *) filters="-" ;; esac
    for filter in $filters; do
        options="--seed $SEED --learning-method $method"
        [ "$filter" = "-" ] || options="$options --filter $filter"
        start=$(date +%s.%N)
        answer=$(requests "$options" | "$ENGINE" | grep '"status"' || true)
        end=$(date +%s.%N)
        runs=$(printf '%s' "$answer" | sed -n 's/.*"message":"(\([0-9]*\) runs).*/\1/p')
        python3 -c "import sys; r=int(sys.argv[1] or 0); s=float(sys.argv[3])-float(sys.argv[2]); print('%-7s %-7s %8d %9.3f %10.0f' % (sys.argv[4], sys.argv[5], r, s, r / s if s else 0))" \
            "$runs" "$start" "$end" "$method" "$filter"
    done
done
