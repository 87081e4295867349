# Sourced by the bench scripts: run_check MODEL_FILE OPTIONS QUERY runs one
# check of the engine ($ENGINE, limited to $LIMIT seconds) on one worker in
# the scratch folder $dir and sets verdict, result, stored, explored, secs and
# mib; it fails when the check ran out of time.
run_check() {
    python3 - "$1" "$3" "$2" > "$dir/req" <<'PY'
import json, sys
print(json.dumps({"cmd": "newXMLSystem3", "args": open(sys.argv[1]).read()}))
print(json.dumps({"cmd": "setOptions", "args": sys.argv[3]}))
print(json.dumps({"cmd": "modelCheck", "args": sys.argv[2]}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
    VELMOR_WORKERS=1 VELMOR_REPORT_STATES=1 /usr/bin/time -f '%e %M' -o "$dir/t" \
        timeout "$LIMIT" "$ENGINE" < "$dir/req" > "$dir/out" 2> "$dir/err" || return 1
    verdict=$(grep -o '"status":"[A-Z]"' "$dir/out" | head -1 | cut -d'"' -f4)
    result=$(grep -o '"result":"[^"]*"' "$dir/out" | tail -1 | cut -d'"' -f4)
    stored=$(grep -o 'stored [0-9]*' "$dir/err" | tail -1 | cut -d' ' -f2)
    explored=$(grep -o 'explored [0-9]*' "$dir/err" | tail -1 | cut -d' ' -f2)
    read -r secs kib < "$dir/t"
    mib=$((kib / 1024))
}
