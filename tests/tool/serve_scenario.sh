#!/bin/bash
# serve_scenario.sh SIM SCENARIO WORK_DIR CMAKE SAME_KEYS: `cinderlock-sim serve
# SCENARIO` starts from the scenario's world, describes it with the keys `run
# --summary` uses (checked by CMAKE -P SAME_KEYS, same_keys.cmake), and a SIGTERM stops it with exit code 0. Every wait
# polls a condition; the test's TIMEOUT bounds them.
set -u
sim=$1 scenario=$2 work=$3 cmake=$4 same_keys=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

"$sim" serve "$scenario" --port=0 --paused >out.txt 2>err.txt &
pid=$!
fail() {
    kill "$pid" 2>/dev/null
    echo "FAIL: $*"
    echo "--- stdout:" && cat out.txt
    echo "--- stderr:" && cat err.txt
    exit 1
}
trap 'kill "$pid" 2>/dev/null' EXIT

# The address, once the server listens.
port=""
while [ -z "$port" ]; do
    kill -0 "$pid" 2>/dev/null || fail "serve exited before listening"
    port=$(sed -n 's|^Cinderlock viewer: http://127.0.0.1:\([0-9]*\)/$|\1|p' out.txt)
    [ -n "$port" ] || sleep 0.05
done

# GET PATH: the response's body.
get() {
    exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect to port $port"
    printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$1" "$port" >&3
    sed '1,/^\r$/d' <&3
    exec 3<&-
}

state=$(get /api/state)
for want in '"tick":123456' '"model":"player_one"' '"vehicle":{"handle":[0-9]*,"model":"FIRETRUK"}' \
    '"frame":0'; do
    echo "$state" | grep -Eq "$want" || fail "/api/state lacks $want: $state"
done

# The run's summary of the same world has the state's keys, entity by entity.
echo "$state" >state.json
"$sim" run "$scenario" --quiet --summary summary.json || fail "run --summary failed"
"$cmake" -DFIRST=state.json -DSECOND=summary.json -DPATHS=player,vehicles.0,player.vehicle \
    -P "$same_keys" >keys.txt 2>&1 || fail "$(cat keys.txt)"

kill -TERM "$pid"
wait "$pid"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM, wanted 0"
grep -q '^Stopped after [0-9]* frames\.$' out.txt || fail "no 'Stopped after N frames.'"
echo "ok: serve started from $scenario on port $port and stopped with 0"
