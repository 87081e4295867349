# Sourced by the CSMA/CD scripts whose broadcast receivers have clock guards
# (SIGMA and LAMBDA set by the caller). csma_bus_model N WAIT_HEARS RETRY_CD
# RETRY_HEARS writes the model with N stations: WAIT_HEARS are the waiting
# station's receiving edges, RETRY_CD the guard of a retrying station's cd?
# self-loop (empty: none), RETRY_HEARS further edges of a retrying station.
csma_bus_model() {
    waitHears=$2
    retryCd=$3
    retryHears=$4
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
