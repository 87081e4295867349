#!/bin/sh
# "No station transmits while the bus is idle" on our CSMA/CD model (sigma = 26,
# lambda = 808) over the whole state space, for N = 2..7 stations: verdict, stored
# states, time and peak memory of the engine. N = 8 takes about three minutes.
# Usage: bench/csma_check.sh [engine binary] [first N] [last N]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-2}
LAST=${3:-7}
SIGMA=26
LAMBDA=808
. "$(dirname "$0")/check_sizes.sh"

# The bus hears every begin. A second begin within sigma of the first is a
# collision, reported to all stations within sigma; after sigma without one the
# bus announces it is busy and stations sense the carrier until the frame ends.
# Stations on the retry path fall back to waiting when they hear busy, so their
# deadline cannot stop time while the bus carries a frame.
model() {
    cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = $1; typedef int[0, N - 1] id_t;
const int sigma = $SIGMA; const int lambda = $LAMBDA;
broadcast chan begin, busy, cd; chan end; bool carrier;</declaration>
<template><name>Bus</name><declaration>clock y;</declaration>
<location id="bi"><name>Idle</name></location>
<location id="ba"><name>Active</name><label kind="invariant">y &lt;= sigma</label></location>
<location id="bb"><name>Busy</name></location>
<location id="bc"><name>Collision</name><label kind="invariant">y &lt; sigma</label></location>
<init ref="bi"/>
<transition><source ref="bi"/><target ref="ba"/><label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="ba"/><target ref="bc"/><label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="ba"/><target ref="bb"/><label kind="guard">y == sigma</label><label kind="synchronisation">busy!</label><label kind="assignment">carrier = true</label></transition>
<transition><source ref="bb"/><target ref="bi"/><label kind="synchronisation">end?</label><label kind="assignment">carrier = false, y = 0</label></transition>
<transition><source ref="bc"/><target ref="bi"/><label kind="synchronisation">cd!</label><label kind="assignment">y = 0</label></transition>
</template>
<template><name>Station</name><parameter>const id_t id</parameter><declaration>clock x;</declaration>
<location id="sw"><name>Wait</name></location>
<location id="st"><name>Transm</name><label kind="invariant">x &lt;= lambda</label></location>
<location id="sr"><name>Retry</name><label kind="invariant">x &lt; 2 * sigma</label></location>
<init ref="sw"/>
<transition><source ref="sw"/><target ref="st"/><label kind="guard">!carrier</label><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="st"/><target ref="sw"/><label kind="guard">x == lambda</label><label kind="synchronisation">end!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="st"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="st"/><label kind="guard">!carrier &amp;&amp; x &lt; 2 * sigma</label><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="sw"/><label kind="synchronisation">busy?</label><label kind="assignment">x = 0</label></transition>
</template><system>system Bus, Station;</system></nta>
XML
}

check_sizes "$ENGINE" "$FIRST" "$LAST" "A[] forall (i:id_t) Station(i).Transm imply !Bus.Idle"
