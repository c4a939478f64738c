#!/bin/sh
# sanitize.sh: ThreadSanitizer on the parts that run threads, and the live viewer
# hammered as released.
#  1. The keyboard table: the host's callback thread stamps keys while the script
#     thread asks and clears them.
#  2. The live viewer: `cinderlock-sim serve` and the plug-in, hammered over HTTP for
#     SERVE_HAMMER_SECONDS (default 60) by scripts/serve-hammer.py (control, keys and
#     events, past frames, saves, breakpoints, streams): once under ThreadSanitizer,
#     once from the release build, whose timing is the players' own. The hammer waits
#     longer than the server's own limit on a trip, so a request it gives up on is an
#     answer lost, not a slow trip.
# Any report, lost answer or 500 fails the run. (The whole suite runs under
# AddressSanitizer and UndefinedBehaviorSanitizer in scripts/test.sh.)
set -eu
cd "$(dirname "$0")/.."
build=build/tsan
seconds=${SERVE_HAMMER_SECONDS:-60}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCINDERLOCK_TSAN=ON >/dev/null
cmake --build "$build" --target keyboard_race_test cinderlock-sim cinderlock -j"$(nproc)"
# The tools on, whatever an earlier build left in the cache (the players' build turns
# them off).
cmake --preset release -DCINDERLOCK_TOOLS=ON >/dev/null
cmake --build --preset release --target cinderlock-sim cinderlock -j"$(nproc)"
# Newer kernels randomise the address space more than ThreadSanitizer allows. CTest
# gives the test its time limit and its TSAN_OPTIONS.
if setarch "$(uname -m)" -R true 2>/dev/null; then tsan="setarch $(uname -m) -R"; else tsan=""; fi
$tsan ctest --test-dir "$build" -R '^KeyboardRace\.' --output-on-failure --no-tests=error

# hammer NAME BUILD [PREFIX...]: BUILD's serve, started through PREFIX, hammered for
# $seconds s, then stopped as Ctrl-C stops it. Its output in BUILD/serve-NAME.*.
# Returns 1 on any failure, having printed the server's standard error.
hammer() {
    name=$1 dir=$2
    shift 2
    out=$dir/serve-$name.out
    err=$dir/serve-$name.err
    "$@" "$dir/tools/cinderlock-sim" serve --port 0 >"$out" 2>"$err" &
    server=$!
    port=""
    for _ in $(seq 600); do
        port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$out")
        [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null && break
        sleep 0.1
    done
    bad=0
    if [ -z "$port" ]; then
        echo "sanitize.sh: serve ($name) did not start" >&2
        bad=1
    else
        if ! python3 scripts/serve-hammer.py "$port" --seconds "$seconds"; then
            echo "sanitize.sh: serve ($name) failed the hammer (above)" >&2
            bad=1
        fi
    fi
    # Stopped as Ctrl-C stops it, within 30 s, else killed.
    kill -INT "$server" 2>/dev/null || true
    for _ in $(seq 300); do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$server" 2>/dev/null; then
        echo "sanitize.sh: serve ($name) did not stop within 30 s of SIGINT; its threads:" >&2
        if command -v gdb >/dev/null; then
            gdb -p "$server" -batch -ex "thread apply all bt 12" 2>/dev/null | grep '^#\|^Thread' >&2 || true
        fi
        kill -KILL "$server"
        bad=1
    fi
    status=0
    wait "$server" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "sanitize.sh: serve ($name) ended with exit code $status" >&2
        bad=1
    fi
    if grep -q "ThreadSanitizer" "$err"; then
        echo "sanitize.sh: ThreadSanitizer reported on serve ($err):" >&2
        bad=1
    fi
    if [ "$bad" -ne 0 ]; then
        cat "$err" >&2
        return 1
    fi
    echo "sanitize.sh: serve ($name) answered every request in ${seconds} s of hammering"
}

# Under ThreadSanitizer the first report ends the server with exit code 66.
failed=0
# shellcheck disable=SC2086
hammer tsan "$build" $tsan env TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1 ||
    failed=1
hammer release build/release || failed=1
exit "$failed"
