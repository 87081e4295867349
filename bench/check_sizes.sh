# Shared by the whole-check scripts: sourced after they define model N (the
# XML model with N processes on standard output). check_sizes ENGINE FIRST LAST
# QUERY [OPTIONS] checks QUERY on each size (after setOptions OPTIONS when
# given) and prints verdict, stored states, time, peak memory and bytes per
# stored state (measured against the same engine with the model loaded and
# nothing checked). With QUERY empty, the script's own function query N gives
# the query of each size.
check_sizes() {
    engine=$1; first=$2; last=$3; query=$4; options=${5:-}
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    printf '%3s %8s %12s %10s %12s %10s\n' N verdict stored time_s peak_MiB bytes/state
    n=$first
    while [ "$n" -le "$last" ]; do
        model "$n" > "$dir/m.xml"
        if [ -n "$query" ]; then q=$query; else q=$(query "$n"); fi
        python3 - "$dir/m.xml" "$q" "$options" > "$dir/req" <<'PY'
import json, sys
print(json.dumps({"cmd": "newXMLSystem3", "args": open(sys.argv[1]).read()}))
if sys.argv[3]:
    print(json.dumps({"cmd": "setOptions", "args": sys.argv[3]}))
print(json.dumps({"cmd": "modelCheck", "args": sys.argv[2]}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
        head -1 "$dir/req" > "$dir/base"; tail -1 "$dir/req" >> "$dir/base"
        /usr/bin/time -f '%e %M' -o "$dir/tb" "$engine" < "$dir/base" > /dev/null
        VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" "$engine" < "$dir/req" > "$dir/out" 2> "$dir/err"
        verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
        stored=$(grep -o 'stored [0-9]*' "$dir/err" | tail -1 | cut -d' ' -f2)
        read -r secs kib < "$dir/t"
        read -r bsecs bkib < "$dir/tb"
        per=$(python3 -c "print(round(($kib - $bkib) * 1024 / max(1, ${stored:-0}), 1))")
        printf '%3s %8s %12s %10s %12s %10s\n' "$n" "${verdict:-?}" "${stored:-?}" "$secs" "$((kib / 1024))" "$per"
        n=$((n + 1))
    done
}
