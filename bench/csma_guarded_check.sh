#!/bin/sh
# "A collision is only heard while some station is not waiting" on a CSMA/CD
# bus whose broadcast receivers have clock guards (sigma = 26, lambda = 808),
# over the whole state space, for N = 2..6 stations: verdict, stored states,
# time and peak memory of the engine.
# Usage: bench/csma_guarded_check.sh [engine binary] [first N] [last N]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-2}
LAST=${3:-6}
SIGMA=26
LAMBDA=808
. "$(dirname "$0")/check_sizes.sh"
. "$(dirname "$0")/csma_bus_model.sh"

# Every station hears every begin; the bus hears a second begin as a collision
# only within sigma of the first, and a transmitting station hears the
# collision only within sigma of its own begin. Collisions and the busy
# carrier are broadcast to every station.
model() {
    csma_bus_model "$1" \
        '<transition><source ref="sw"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>' \
        "" \
        '<transition><source ref="sr"/><target ref="sw"/><label kind="synchronisation">busy?</label><label kind="assignment">x = 0</label></transition>'
}

check_sizes "$ENGINE" "$FIRST" "$LAST" "A[] Bus.Collision imply exists (i:id_t) !Station(i).Wait"
