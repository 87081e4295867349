#!/bin/sh
# Timed games against the plain search on a model with many discrete states
# and simple zones: two bounded queues, writers that the opponent drives and
# readers that count what they served modulo M (M^2 * 20 discrete states).
# For each M: the plain search "A[] true" (stored states) with the automatic
# extrapolation and with the location-based one that games take, then
# "control: A[] true", "control: A[] queue[0] <= 3" and
# "control: A<> queue[1] == 3" under each strategy store (0 federations, 1
# clock difference diagrams) and each generate-strategy value (2 keeps every
# winning move, -1 keeps no strategy and lets the game take coarse zones):
# verdict, seconds, game-graph entries and edges, back-propagation
# evaluations, and peak memory. One worker throughout.
# Usage: bench/game_counters_check.sh [engine binary] [moduli] [stores] [gens]
#   moduli: e.g. "5 10 20 60" (default "5 20 60"); stores: default "0 1";
#   gens: default "2 -1".
set -eu
ENGINE=${1:-build/src/frontend/velmor}
MODULI=${2:-5 20 60}
STORES=${3:-0 1}
GENS=${4:-2 -1}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

model() {
    cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<nta>
<declaration>const int N = 2;
typedef int[0,N-1] id_t;
int[0,4] queue[N];
broadcast chan done;
chan push[N], pop[N];</declaration>
<template><name>Queue</name><parameter>const id_t i, const int[1,4] size</parameter>
<location id="q"><name>Run</name></location><init ref="q"/>
<transition><source ref="q"/><target ref="q"/><label kind="guard">queue[i] &lt; size</label><label kind="synchronisation">push[i]?</label><label kind="assignment">queue[i]++</label></transition>
<transition><source ref="q"/><target ref="q"/><label kind="guard">queue[i] &gt; 0</label><label kind="synchronisation">pop[i]?</label><label kind="assignment">queue[i]--</label></transition>
</template>
<template><name>Writer</name><parameter>const id_t i, const int gap</parameter><declaration>clock w;</declaration>
<location id="w0"><name>Idle</name></location><init ref="w0"/>
<transition controllable="false"><source ref="w0"/><target ref="w0"/><label kind="guard">w &gt;= gap</label><label kind="synchronisation">push[i]!</label><label kind="assignment">w = 0</label></transition>
</template>
<template><name>Reader</name><parameter>const id_t i, const int pace</parameter><declaration>clock r; int[0,$(($1 - 1))] served;</declaration>
<location id="r0"><name>Ready</name></location><init ref="r0"/>
<transition><source ref="r0"/><target ref="r0"/><label kind="guard">r &gt;= pace</label><label kind="synchronisation">pop[i]!</label><label kind="assignment">r = 0, served = (served + 1) % $1</label></transition>
</template>
<system>Q0 = Queue(0, 4); Q1 = Queue(1, 3);
W0 = Writer(0, 2); W1 = Writer(1, 3);
R0 = Reader(0, 1); R1 = Reader(1, 2);
system Q0, Q1, W0, W1, R0, R1;</system>
</nta>
XML
}

. "$(dirname "$0")/requests.sh"

run() {  # options, query; leaves the answer, the report and the time in $dir
    requests "$dir/m.xml" "$1" "$2" > "$dir/req"
    VELMOR_WORKERS=1 VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" "$ENGINE" < "$dir/req" \
        > "$dir/out" 2> "$dir/err"
}

printf '%3s %5s %4s %-28s %7s %7s %9s %9s %11s %8s\n' M store gen query verdict time_s entries edges evaluations peak_MiB
for m in $MODULI; do
    model "$m" > "$dir/m.xml"
    # The automatic extrapolation (LU here), then the location-based one the games take.
    for ext in 0 3; do
        run "--extrapolation $ext" "A[] true"
        verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
        set -- $(grep 'stored' "$dir/err" | tail -1)
        read -r secs kib < "$dir/t"
        printf '%3s %5s %4s %-28s %7s %7s %9s %9s %11s %8s\n' "$m" - - "A[] true (plain, extr. $ext)" "${verdict:-?}" \
            "$secs" "${2:-?}" - - "$((kib / 1024))"
    done
    for store in $STORES; do
        for gen in $GENS; do
            for q in "control: A[] true" "control: A[] queue[0] <= 3" "control: A<> queue[1] == 3"; do
                run "--strategy-store $store --generate-strategy $gen" "$q"
                verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
                set -- $(grep 'game entries' "$dir/err" | tail -1)
                read -r secs kib < "$dir/t"
                printf '%3s %5s %4s %-28s %7s %7s %9s %9s %11s %8s\n' "$m" "$store" "$gen" "${q#control: }" \
                    "${verdict:-?}" "$secs" "${3:-?}" "${5:-?}" "${7:-?}" "$((kib / 1024))"
            done
        done
    done
done
