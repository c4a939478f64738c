#!/bin/sh
# sanitize.sh: ThreadSanitizer on the parts that run threads.
#  1. The keyboard table: the host's callback thread stamps keys while the script
#     thread asks and clears them.
#  2. The live viewer: `cinderlock-sim serve` and the plug-in, hammered over HTTP for
#     60 s by scripts/serve-hammer.py (control, keys and events, past frames, saves,
#     breakpoints, streams).
# Any report fails the run. (The whole suite runs under AddressSanitizer and
# UndefinedBehaviorSanitizer in scripts/test.sh.)
set -eu
cd "$(dirname "$0")/.."
build=build/tsan
seconds=${SERVE_HAMMER_SECONDS:-60}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCINDERLOCK_TSAN=ON >/dev/null
cmake --build "$build" --target keyboard_race_test cinderlock-sim cinderlock -j"$(nproc)"
# Newer kernels randomise the address space more than ThreadSanitizer allows. CTest
# gives the test its time limit and its TSAN_OPTIONS.
if setarch "$(uname -m)" -R true 2>/dev/null; then run="setarch $(uname -m) -R"; else run=""; fi
$run ctest --test-dir "$build" -R '^KeyboardRace\.' --output-on-failure --no-tests=error

# The viewer: the first report ends the server with exit code 66.
out=$build/serve-tsan.out
err=$build/serve-tsan.err
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    $run "$build/tools/cinderlock-sim" serve --port 0 >"$out" 2>"$err" &
server=$!
port=""
for _ in $(seq 600); do
    port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$out")
    [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.1
done
failed=0
if [ -z "$port" ]; then
    echo "sanitize.sh: serve did not start" >&2
    failed=1
else
    python3 scripts/serve-hammer.py "$port" --seconds "$seconds" || failed=1
fi
# Stopped as Ctrl-C stops it, within 30 s, else killed.
kill -INT "$server" 2>/dev/null || true
for _ in $(seq 300); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$server" 2>/dev/null; then
    echo "sanitize.sh: serve did not stop within 30 s of SIGINT; its threads:" >&2
    if command -v gdb >/dev/null; then
        gdb -p "$server" -batch -ex "thread apply all bt 12" 2>/dev/null | grep '^#\|^Thread' >&2 || true
    fi
    kill -KILL "$server"
    failed=1
fi
status=0
wait "$server" || status=$?
if [ "$status" -ne 0 ]; then
    echo "sanitize.sh: serve ended with exit code $status" >&2
    failed=1
fi
if grep -q "ThreadSanitizer" "$err"; then
    echo "sanitize.sh: ThreadSanitizer reported on serve ($err):" >&2
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    cat "$err" >&2
    exit 1
fi
echo "sanitize.sh: serve clean under ThreadSanitizer after ${seconds} s of hammering"
