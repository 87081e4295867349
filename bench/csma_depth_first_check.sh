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
    cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = $1; typedef int[0, N - 1] id_t;
const int sigma = $SIGMA; const int lambda = $LAMBDA;
broadcast chan begin, busy, cd; chan end;</declaration>
<template><name>Bus</name><declaration>clock y;</declaration>
<location id="bi"><name>Idle</name></location>
<location id="ba"><name>Active</name></location>
<location id="bc"><name>Collision</name><label kind="invariant">y &lt; sigma</label></location>
<init ref="bi"/>
<transition><source ref="bi"/><target ref="ba"/><label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="ba"/><target ref="bi"/><label kind="synchronisation">end?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="ba"/><target ref="ba"/><label kind="guard">y &gt;= sigma</label><label kind="synchronisation">busy!</label></transition>
<transition><source ref="ba"/><target ref="bc"/><label kind="guard">y &lt; sigma</label><label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="bc"/><target ref="bi"/><label kind="synchronisation">cd!</label><label kind="assignment">y = 0</label></transition>
</template>
<template><name>Station</name><parameter>const id_t id</parameter><declaration>clock x;</declaration>
<location id="sw"><name>Wait</name></location>
<location id="st"><name>Transm</name><label kind="invariant">x &lt;= lambda</label></location>
<location id="sr"><name>Retry</name><label kind="invariant">x &lt; 2 * sigma</label></location>
<init ref="sw"/>
<transition><source ref="sw"/><target ref="st"/><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
$waitHears
<transition><source ref="st"/><target ref="sw"/><label kind="guard">x == lambda</label><label kind="synchronisation">end!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="st"/><target ref="sr"/><label kind="guard">x &lt; sigma</label><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="st"/><label kind="guard">x &lt; 2 * sigma</label><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="sr"/>$retryCd<label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
$retryHears
</template><system>system Bus, Station;</system></nta>
XML
}

VELMOR_WORKERS=1
export VELMOR_WORKERS
check_sizes "$ENGINE" "$FIRST" "$LAST" "A[] not (Station(0).Wait && Station(0).Transm)" "--search-order 1"
