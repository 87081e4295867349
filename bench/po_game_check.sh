#!/bin/sh
# Partial-observation games on a scalable game of our own: P noise processes
# move counters c[i] modulo 2N by 1 or 2 every one to two time units (the
# opponent); the controller changes c[0] with K actions and wins by moving to
# Goal when c[0] == 2N - 1. It observes c[0] modulo N only (N observation
# classes), so it never knows which half c[0] is in. For each N and each
# priority-order 0 to 4: verdict, seconds to the verdict, set nodes, stored
# states, set-node expansions, passed/waiting entries per closure (mean and
# largest) and peak memory of "{ obs } control: A<> Ctrl.Goal" and
# "{ obs } control: A[] c[0] != 1".
# Usage: bench/po_game_check.sh [engine binary] [first N] [last N] [K] [P]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
FIRST=${2:-2}
LAST=${3:-6}
K=${4:-3}
P=${5:-2}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

model() {  # N
    cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = $1; const int M = 2 * N; const int P = $P; typedef int[0, P - 1] id_t; int c[P];</declaration>
<template><name>Noise</name><parameter>const id_t id</parameter><declaration>clock x;</declaration>
<location id="r"><name>Run</name><label kind="invariant">x &lt;= 2</label></location>
<init ref="r"/>
<transition controllable="false"><source ref="r"/><target ref="r"/><label kind="guard">x &gt;= 1</label><label kind="assignment">c[id] = (c[id] + 1) % M, x = 0</label></transition>
<transition controllable="false"><source ref="r"/><target ref="r"/><label kind="guard">x &gt;= 1</label><label kind="assignment">c[id] = (c[id] + 2) % M, x = 0</label></transition>
</template>
<template><name>Ctrl</name>
<location id="p"><name>Play</name></location>
<location id="g"><name>Goal</name></location>
<init ref="p"/>
XML
    j=0
    while [ "$j" -lt "$K" ]; do
        echo "<transition action=\"a$j\"><source ref=\"p\"/><target ref=\"p\"/><label kind=\"assignment\">c[0] = (c[0] * $((j + 2)) + c[P - 1] + $j) % M</label></transition>"
        j=$((j + 1))
    done
    cat <<XML
<transition action="win"><source ref="p"/><target ref="g"/><label kind="guard">c[0] == M - 1</label></transition>
</template>
<system>system Noise, Ctrl;</system></nta>
XML
}

observables() {  # N: c[0] % N == i for i < N - 1 (the last class is "none of them")
    i=0
    out=""
    while [ "$i" -lt $(($1 - 1)) ]; do
        out="$out${out:+, }c[0] % N == $i"
        i=$((i + 1))
    done
    echo "{ ${out:-true} }"
}

. "$(dirname "$0")/requests.sh"

printf '%3s %5s %5s %8s %7s %6s %7s %8s %10s %9s %9s\n' N order query verdict time_s sets stored expanded mean_closure max_clos peak_MiB
n=$FIRST
while [ "$n" -le "$LAST" ]; do
    model "$n" > "$dir/m.xml"
    obs=$(observables "$n")
    for order in 0 1 2 3 4; do
        for q in reach safe; do
            if [ "$q" = reach ]; then text="$obs control: A<> Ctrl.Goal"; else text="$obs control: A[] c[0] != 1"; fi
            requests "$dir/m.xml" "--priority-order $order" "$text" > "$dir/req"
            VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" "$ENGINE" < "$dir/req" > "$dir/out" 2> "$dir/err"
            verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
            # partial-observation set nodes S stored states T keys K expansions E closure entries C largest closure L
            set -- $(grep 'partial-observation set nodes' "$dir/err" | tail -1)
            read -r secs kib < "$dir/t"
            mean=$(awk -v c="${14:-0}" -v e="${11:-0}" 'BEGIN { if (e > 0) printf "%.1f", c / e; else print "?" }')
            printf '%3s %5s %5s %8s %7s %6s %7s %8s %10s %9s %9s\n' "$n" "$order" "$q" "${verdict:-?}" "$secs" \
                "${4:-?}" "${7:-?}" "${11:-?}" "$mean" "${17:-?}" "$((kib / 1024))"
        done
    done
    n=$((n + 1))
done
