#!/bin/sh
# Timed games on a scalable plant of our own: N plants raise alarms (moves of
# the opponent) that one controller must repair, one at a time, before a plant
# breaks; clock constants are scaled by K. For each N and each generate-
# strategy value 0, 1, 2, -1 (no strategy: coarse zones, given up for
# maximal bounds once the alarms' orders make them fragment; restarts counts
# that) and each strategy store (0 federations, 1 clock
# difference diagrams): verdict, seconds to the verdict, game-graph entries
# and edges, back-propagation evaluations and postponements, and peak memory
# of "control: A<> fixed == N" and "control: A[] forall (i : id_t) !Plant(i).Broken".
# Then the Büchi query "control: A[] ((forall (i : id_t) !Plant(i).Broken) &&
# A<> Ctrl.Idle)" and the time-optimal query "control_t*: A<> fixed == N" for
# each N: verdict, seconds, game-graph entries, and the whole-graph passes
# begun afresh (Büchi rounds, tightenings of the time bound).
# Then the safety query twice in one session with reuse-statespace on and off.
# Usage: bench/game_check.sh [engine binary] [first N] [last N] [K] [stores]
#   stores: the strategy-store values to run, e.g. "1" (default "0 1").
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-1}
LAST=${3:-4}
K=${4:-2}
STORES=${5:-0 1}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# A plant alarms once between K and 2K; unrepaired, it may break once the
# alarm is older than N*K. A repair keeps the controller busy for K.
model() {
    cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = $1; const int K = $K; typedef int[0, N - 1] id_t;
chan fix[N]; int fixed;</declaration>
<template><name>Plant</name><parameter>const id_t id</parameter><declaration>clock x;</declaration>
<location id="o"><name>Ok</name><label kind="invariant">x &lt;= 2 * K</label></location>
<location id="a"><name>Alarm</name></location>
<location id="b"><name>Broken</name></location>
<location id="d"><name>Done</name></location>
<init ref="o"/>
<transition controllable="false"><source ref="o"/><target ref="a"/><label kind="guard">x &gt;= K</label><label kind="assignment">x = 0</label></transition>
<transition controllable="false"><source ref="a"/><target ref="b"/><label kind="guard">x &gt; N * K</label></transition>
<transition><source ref="a"/><target ref="d"/><label kind="synchronisation">fix[id]?</label><label kind="assignment">fixed++</label></transition>
</template>
<template><name>Ctrl</name><declaration>clock y;</declaration>
<location id="i"><name>Idle</name></location>
<location id="w"><name>Busy</name><label kind="invariant">y &lt;= K</label></location>
<init ref="i"/>
<transition><source ref="i"/><target ref="w"/><label kind="select">i : id_t</label><label kind="synchronisation">fix[i]!</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="w"/><target ref="i"/><label kind="guard">y &gt;= K</label></transition>
</template>
<system>system Plant, Ctrl;</system></nta>
XML
}

. "$(dirname "$0")/requests.sh"

reach="control: A<> fixed == N"
safe="control: A[] forall (i : id_t) !Plant(i).Broken"
printf '%3s %4s %5s %6s %8s %8s %9s %9s %11s %9s %9s %8s\n' N gen store query verdict time_s entries edges evaluations postponed peak_MiB restarts
n=$FIRST
while [ "$n" -le "$LAST" ]; do
    model "$n" > "$dir/m.xml"
    for gen in 0 1 2 -1; do
        for store in $STORES; do
            for q in reach safe; do
                eval "text=\$$q"
                requests "$dir/m.xml" "--generate-strategy $gen --strategy-store $store" "$text" > "$dir/req"
                VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" "$ENGINE" < "$dir/req" > "$dir/out" 2> "$dir/err"
                verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
                set -- $(grep 'game entries' "$dir/err" | tail -1)
                read -r secs kib < "$dir/t"
                printf '%3s %4s %5s %6s %8s %8s %9s %9s %11s %9s %9s %8s\n' "$n" "$gen" "$store" "$q" "${verdict:-?}" \
                    "$secs" "${3:-?}" "${5:-?}" "${7:-?}" "${9:-?}" "$((kib / 1024))" "${11:-?}"
            done
        done
    done
    n=$((n + 1))
done

buchi="control: A[] ((forall (i : id_t) !Plant(i).Broken) && A<> Ctrl.Idle)"
optimal="control_t*: A<> fixed == N"
printf '%3s %8s %8s %8s %9s %9s %9s\n' N query verdict time_s entries restarts message
n=$FIRST
while [ "$n" -le "$LAST" ]; do
    model "$n" > "$dir/m.xml"
    for q in buchi optimal; do
        eval "text=\$$q"
        requests "$dir/m.xml" "" "$text" > "$dir/req"
        VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" "$ENGINE" < "$dir/req" > "$dir/out" 2> "$dir/err"
        verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
        message=$(grep -o '"message":"[^"]*"' "$dir/out" | head -1 | cut -d'"' -f4 | cut -d'\' -f1)
        set -- $(grep 'game entries' "$dir/err" | tail -1)
        read -r secs kib < "$dir/t"
        printf '%3s %8s %8s %8s %9s %9s   %s\n' "$n" "$q" "${verdict:-?}" "$secs" "${3:-?}" "${11:-?}" "$message"
    done
    n=$((n + 1))
done

echo "The safety query twice in one session (N = $LAST), seconds of the whole session:"
model "$LAST" > "$dir/m.xml"
for reuse in 1 0; do
    requests "$dir/m.xml" "--reuse-statespace $reuse" "$safe" "$safe" > "$dir/req"
    /usr/bin/time -f '%e %M' -o "$dir/t" "$ENGINE" < "$dir/req" > "$dir/out" 2> /dev/null
    read -r secs kib < "$dir/t"
    echo "reuse $reuse: $secs s, peak $((kib / 1024)) MiB, verdicts $(grep -o '"status":"[A-Z]"' "$dir/out" | cut -d'"' -f4 | tr '\n' ' ')"
done
