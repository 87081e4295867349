#!/bin/sh
# "At most one train crosses at a time" on our train-gate model (urgent channel,
# committed locations, queue functions) over the whole state space, for
# N = 4..8 trains: verdict, stored states, time and peak memory of the engine.
# The property is quantified over the trains, or with "pairs" written out
# pair by pair: A[] !(Train(0).Cross && Train(1).Cross) && ...
# Usage: bench/train_gate_check.sh [engine binary] [first N] [last N] [pairs]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-4}
LAST=${3:-8}
FORM=${4:-quantified}
MODELS=$(dirname "$0")/../tests/models
. "$(dirname "$0")/check_sizes.sh"

model() {
    sed "s/const int N = [0-9]*;/const int N = $1;/" "$MODELS/train_gate.xml"
}

query() {
    python3 -c 'import sys; n = int(sys.argv[1]); print("A[] " + " && ".join(
        "!(Train(%d).Cross && Train(%d).Cross)" % (i, j) for i in range(n) for j in range(i + 1, n)))' "$1"
}

if [ "$FORM" = pairs ]; then
    check_sizes "$ENGINE" "$FIRST" "$LAST" ""
else
    check_sizes "$ENGINE" "$FIRST" "$LAST" "A[] forall (i : id_t) forall (j : id_t) Train(i).Cross && Train(j).Cross imply i == j"
fi
