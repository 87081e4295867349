#!/bin/sh
# Mutual exclusion of our Fischer model (K = 10) over the whole state space, for
# N = 6..11 processes: verdict, stored states, time and peak memory of the engine.
# Usage: bench/fischer_check.sh [engine binary] [first N] [last N]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-6}
LAST=${3:-11}
K=10
. "$(dirname "$0")/check_sizes.sh"

model() {
    cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = $1; typedef int[1, N] pid_t; const int k = $K; int id;</declaration>
<template><name>P</name><parameter>const pid_t pid</parameter><declaration>clock x;</declaration>
<location id="a"><name>A</name></location>
<location id="r"><name>req</name><label kind="invariant">x &lt;= k</label></location>
<location id="w"><name>wait</name></location>
<location id="c"><name>cs</name></location>
<init ref="a"/>
<transition><source ref="a"/><target ref="r"/><label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="r"/><target ref="w"/><label kind="guard">x &lt;= k</label><label kind="assignment">x = 0, id = pid</label></transition>
<transition><source ref="w"/><target ref="r"/><label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="w"/><target ref="c"/><label kind="guard">x &gt; k &amp;&amp; id == pid</label></transition>
<transition><source ref="c"/><target ref="a"/><label kind="assignment">id = 0</label></transition>
</template><system>system P;</system></nta>
XML
}

check_sizes "$ENGINE" "$FIRST" "$LAST" "A[] forall (i:pid_t) forall (j:pid_t) P(i).cs && P(j).cs imply i == j"
