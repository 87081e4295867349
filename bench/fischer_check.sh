#!/bin/sh
# Mutual exclusion of our Fischer model (K = 10) over the whole state space, for
# N = 6..11 processes: verdict, stored states, time and peak memory of the engine.
# Usage: bench/fischer_check.sh [engine binary] [first N] [last N]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-6}
LAST=${3:-11}
K=10
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT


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

printf '%3s %8s %12s %10s %12s %10s\n' N verdict stored time_s peak_MiB bytes/state
n=$FIRST
while [ "$n" -le "$LAST" ]; do
    model "$n" > "$TMP/m.xml"
    python3 - "$TMP/m.xml" > "$TMP/req" <<'PY'
import json, sys
print(json.dumps({"cmd": "newXMLSystem3", "args": open(sys.argv[1]).read()}))
print(json.dumps({"cmd": "modelCheck", "args": "A[] forall (i:pid_t) forall (j:pid_t) P(i).cs && P(j).cs imply i == j"}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
    # The baseline: the same engine with the model loaded and nothing checked.
    head -1 "$TMP/req" > "$TMP/base"; tail -1 "$TMP/req" >> "$TMP/base"
    /usr/bin/time -f '%e %M' -o "$TMP/tb" "$ENGINE" < "$TMP/base" > /dev/null
    VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$TMP/t" "$ENGINE" < "$TMP/req" > "$TMP/out" 2> "$TMP/err"
    verdict=$(grep -o '"status":"[A-Z]"' "$TMP/out" | head -1 | cut -d'"' -f4)
    stored=$(grep -o 'stored [0-9]*' "$TMP/err" | tail -1 | cut -d' ' -f2)
    read -r secs kib < "$TMP/t"
    read -r bsecs bkib < "$TMP/tb"
    per=$(python3 -c "print(round(($kib - $bkib) * 1024 / max(1, ${stored:-0}), 1))")
    printf '%3s %8s %12s %10s %12s %10s\n' "$n" "$verdict" "${stored:-?}" "$secs" "$((kib / 1024))" "$per"
    n=$((n + 1))
done
