#!/bin/sh
# Loading a model with one large global array: time and peak memory of the
# engine for newXMLSystem3 of "int[0,1] big[R][C];" (R x C cells), and the
# bytes per cell the load costs over a model with a single cell.
# Usage: bench/large_array_load.sh [engine binary] [R x C ...]
set -eu
ENGINE=${1:-build/src/frontend/velmor}
[ $# -gt 0 ] && shift
SIZES=${*:-1000x1000 4000x4000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

request() {
    python3 - "$1" "$2" <<'PY'
import json, sys
model = ('<?xml version="1.0" encoding="utf-8"?><nta><declaration>int[0,1] big[%s][%s];</declaration>'
         '<template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>'
         '<system>system P;</system></nta>' % (sys.argv[1], sys.argv[2]))
print(json.dumps({"cmd": "newXMLSystem3", "args": model}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
}

measure() {
    request "$1" "$2" > "$dir/req"
    /usr/bin/time -f '%e %M' -o "$dir/t" "$ENGINE" < "$dir/req" > "$dir/out" 2> "$dir/err" || true
}

measure 1 1
base=$(cut -d' ' -f2 "$dir/t")
printf '%12s %10s %8s %10s %10s\n' cells answer time_s peak_MiB bytes/cell
for size in $SIZES; do
    r=${size%x*}; c=${size#*x}
    measure "$r" "$c"
    read -r secs kib < "$dir/t"
    answer=$(head -c 40 "$dir/out" | grep -o '"res":"[a-z]*"' | cut -d'"' -f4)
    per=$(python3 -c "print(round(($kib - $base) * 1024 / ($r * $c), 1))")
    printf '%12s %10s %8s %10s %10s\n' "$((r * c))" "${answer:-none}" "$secs" "$((kib / 1024))" "$per"
done
