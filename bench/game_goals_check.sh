#!/bin/sh
# Timed games with the goals users write, against the plain search of the
# same model: producers of the opponent against consumers of the controller
# over two bounded buffers, and Fischer's protocol under a scheduler whose
# requests the opponent sends. For each model the plain "A[] true" (stored
# states), then every goal under each strategy store (0 federations, 1 clock
# difference diagrams) and each generate-strategy value (2, the default,
# keeps every winning move; -1 keeps none): verdict, seconds, game-graph
# entries, back-propagation evaluations, restarts on maximal bounds, peak
# memory, and time and memory as multiples of the plain search's. One worker
# throughout, progress reports silenced.
# Usage: bench/game_goals_check.sh [engine binary] [stores] [gens] [timeout s]
#   stores: default "0 1"; gens: default "2 -1"; timeout: default 300.
set -eu
ENGINE=${1:-build/src/frontend/velmor}
STORES=${2:-0 1}
GENS=${3:-2 -1}
LIMIT=${4:-300}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

buffers() {
    cat <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<nta>
<declaration>const int B = 2; typedef int[0, B - 1] bid_t; const int M = 60;
int[0,3] level[B]; chan get[B];
</declaration>
<template><name>Buffer</name><parameter>const bid_t b</parameter><location id="b0"><name>Loop</name></location>
<init ref="b0"/>
<transition><source ref="b0"/><target ref="b0"/><label kind="guard">level[b] &gt; 0</label><label kind="synchronisation">get[b]?</label><label kind="assignment">level[b]--</label></transition>
</template>
<template><name>Producer</name><parameter>const bid_t b, const int period, const int cap</parameter><declaration>clock x;</declaration>
<location id="p0"><name>Idle</name><label kind="invariant">x &lt;= period + 2</label></location>
<location id="p1"><name>Over</name></location>
<init ref="p0"/>
<transition controllable="false"><source ref="p0"/><target ref="p0"/><label kind="guard">x &gt;= period &amp;&amp; level[b] &lt; cap</label><label kind="assignment">x = 0, level[b]++</label></transition>
<transition controllable="false"><source ref="p0"/><target ref="p1"/><label kind="guard">x &gt;= period &amp;&amp; level[b] == cap</label></transition>
</template>
<template><name>Consumer</name><parameter>chan &amp;take, const int delay</parameter><declaration>clock y; int[0, M - 1] eaten;</declaration>
<location id="c0"><name>Wait</name></location>
<init ref="c0"/>
<transition><source ref="c0"/><target ref="c0"/><label kind="guard">y &gt;= delay</label><label kind="synchronisation">take!</label><label kind="assignment">y = 0, eaten = (eaten + 1) % M</label></transition>
</template>
<system>Buf0 = Buffer(0); Buf1 = Buffer(1);
Prod0 = Producer(0, 2, 3); Prod1 = Producer(1, 3, 2);
FastCons = Consumer(get[0], 1); SlowCons = Consumer(get[1], 3);
system Buf0, Buf1, Prod0, Prod1, FastCons, SlowCons;</system>
</nta>
XML
}

scheduler() {
    cat <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<nta>
<declaration>const int N = 4; typedef int[1, N] pid_t; const int M = 12;
const int K1 = 1; const int K2 = 2;
int[0, N] id; int[0, N] nwant; int[0, N] nidle = N; int[0, M - 1] entered; clock g; chan want[N + 1];
</declaration>
<template><name>Load</name><declaration>clock l;</declaration>
<location id="l"><name>L</name><label kind="invariant">l &lt;= 5</label></location>
<init ref="l"/>
<transition controllable="false"><source ref="l"/><target ref="l"/><label kind="select">i : pid_t</label><label kind="guard">l &gt;= 1</label><label kind="synchronisation">want[i]!</label><label kind="assignment">l = 0</label></transition>
<transition controllable="false"><source ref="l"/><target ref="l"/><label kind="guard">l &gt;= 1 &amp;&amp; nidle == 0</label><label kind="assignment">l = 0</label></transition>
</template>
<template><name>P</name><parameter>const pid_t pid</parameter><declaration>clock x;</declaration>
<location id="a"><name>A</name></location>
<location id="w"><name>Want</name></location>
<location id="r"><name>req</name><label kind="invariant">x &lt;= K2</label></location>
<location id="t"><name>wait</name><label kind="invariant">x &lt;= K1 + 1</label></location>
<location id="c"><name>cs</name><label kind="invariant">x &lt;= 2</label></location>
<init ref="a"/>
<transition controllable="false"><source ref="a"/><target ref="w"/><label kind="guard">nwant == 0</label><label kind="synchronisation">want[pid]?</label><label kind="assignment">nwant++, nidle--, g = 0</label></transition>
<transition controllable="false"><source ref="a"/><target ref="w"/><label kind="guard">nwant &gt; 0</label><label kind="synchronisation">want[pid]?</label><label kind="assignment">nwant++, nidle--</label></transition>
<transition><source ref="w"/><target ref="r"/><label kind="guard">id == 0</label><label kind="assignment">x = 0, nwant--</label></transition>
<transition controllable="false"><source ref="r"/><target ref="t"/><label kind="assignment">x = 0, id = pid</label></transition>
<transition controllable="false"><source ref="t"/><target ref="c"/><label kind="guard">x &gt; K1 &amp;&amp; id == pid</label><label kind="assignment">x = 0</label></transition>
<transition controllable="false"><source ref="t"/><target ref="w"/><label kind="guard">x &gt; K1 &amp;&amp; id != pid</label><label kind="assignment">x = 0, nwant++</label></transition>
<transition controllable="false"><source ref="c"/><target ref="a"/><label kind="guard">x &gt;= 1</label><label kind="assignment">x = 0, id = 0, nidle++, entered = (entered + 1) % M, g = 0</label></transition>
</template>
<system>system Load, P;</system>
</nta>
XML
}

. "$(dirname "$0")/requests.sh"

run() {  # options, query; leaves the answer, the report, secs and kib
    requests "$dir/m.xml" "--silence-progress $1" "$2" > "$dir/req"
    VELMOR_WORKERS=1 VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" timeout "$LIMIT" "$ENGINE" \
        < "$dir/req" > "$dir/out" 2> "$dir/err" || true
    # time puts a line of its own before its figures when the engine fails.
    secs=$(tail -1 "$dir/t" | cut -d' ' -f1)
    kib=$(tail -1 "$dir/t" | cut -d' ' -f2)
}

# The answer's status; "timeout" when the engine gave none in time.
verdict() {
    v=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
    echo "${v:-timeout}"
}

printf '%-8s %5s %4s %-44s %7s %8s %9s %11s %8s %8s %6s %6s\n' model store gen query verdict time_s entries evaluations restarts peak_MiB xtime xmem
for name in buffers scheduler; do
    "$name" > "$dir/m.xml"
    if [ "$name" = buffers ]; then
        set -- "control: A[] true" "control: A<> FastCons.eaten == M - 1" "control: A[] !Prod0.Over && !Prod1.Over" \
            "control: A[] (FastCons.Wait && A<> Prod1.Idle)"
    else
        set -- "control: A[] true" "control: A<> entered == M - 1" \
            "control: A[] (forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j) && !(nwant > 0 && g > 6)"
    fi
    run "" "A[] true"
    plainSecs=$secs
    plainKib=$kib
    stored=$(grep 'stored' "$dir/err" | tail -1 | cut -d' ' -f2)
    printf '%-8s %5s %4s %-44s %7s %8s %9s %11s %8s %8s %6s %6s\n' "$name" - - "A[] true (plain)" "$(verdict)" \
        "$plainSecs" "${stored:-?}" - - "$((plainKib / 1024))" 1 1
    for q in "$@"; do
        for store in $STORES; do
            for gen in $GENS; do
                run "--strategy-store $store --generate-strategy $gen" "$q"
                report=$(grep 'game entries' "$dir/err" | tail -1)
                v=$(verdict)
                # game entries E edges D evaluations V postponed P restarts R
                set -f
                # shellcheck disable=SC2086
                set -- $report
                set +f
                printf '%-8s %5s %4s %-44.44s %7s %8s %9s %11s %8s %8s %6s %6s\n' "$name" "$store" "$gen" \
                    "${q#control: }" "$v" "$secs" "${3:-?}" "${7:-?}" "${11:-?}" "$((kib / 1024))" \
                    "$(awk "BEGIN { printf \"%.1f\", $secs / ($plainSecs > 0 ? $plainSecs : 0.01) }")" \
                    "$(awk "BEGIN { printf \"%.1f\", $kib / $plainKib }")"
            done
        done
    done
done
