#!/bin/sh
# Depth-first order on one worker over the whole state space of two CSMA/CD
# buses whose broadcast receivers have clock guards (sigma = 26, lambda =
# 808), for N = 3..6 stations: verdict, stored states, time and peak memory.
# "bus": stations hear a collision only within sigma of their own begin or
# after sigma of retrying, and waiting stations hear the busy carrier (the
# stations' clocks widen round collision after collision); "guarded": the
# model of csma_guarded_check.sh. Depth first, the plain search went round
# each widening cycle once per step of growth: the bus at N = 6 took minutes.
# Usage: bench/csma_depth_first_check.sh [engine binary] [first N] [last N] [bus|guarded]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-3}
LAST=${3:-6}
KIND=${4:-bus}
SIGMA=26
LAMBDA=808
. "$(dirname "$0")/check_sizes.sh"
. "$(dirname "$0")/csma_bus_model.sh"

model() {
    if [ "$KIND" = guarded ]; then
        retryCd=""
        waitHears='<transition><source ref="sw"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>'
        retryHears='<transition><source ref="sr"/><target ref="sw"/><label kind="synchronisation">busy?</label><label kind="assignment">x = 0</label></transition>'
    else
        retryCd='<label kind="guard">x &gt;= sigma</label>'
        waitHears='<transition><source ref="sw"/><target ref="sr"/><label kind="synchronisation">busy?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sw"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>'
        retryHears=""
    fi
    csma_bus_model "$1" "$waitHears" "$retryCd" "$retryHears"
}

VELMOR_WORKERS=1
export VELMOR_WORKERS
check_sizes "$ENGINE" "$FIRST" "$LAST" "A[] not (Station(0).Wait && Station(0).Transm)" "--search-order 1"
