# Sourced by the bench scripts: requests MODEL_FILE OPTIONS QUERY... prints
# the engine's requests that set the options, load the model, check each
# query in turn and quit.
requests() {
    m=$1; o=$2; shift 2
    python3 - "$m" "$o" "$@" <<'PY'
import json, sys
print(json.dumps({"cmd": "setOptions", "args": sys.argv[2]}))
print(json.dumps({"cmd": "newXMLSystem3", "args": open(sys.argv[1]).read()}))
for q in sys.argv[3:]:
    print(json.dumps({"cmd": "modelCheck", "args": q}))
print(json.dumps({"cmd": "quit", "args": ""}))
PY
}
