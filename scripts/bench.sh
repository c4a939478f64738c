#!/bin/sh
# bench.sh [--report] [BENCHMARK OPTIONS]: builds the release preset and runs the
# benchmarks: the plug-in per state on a null host, the simulator, the viewer's
# time travel and reload, and compare over the saved sessions. Prints the figures
# and every budget; exit code 1 when a native-call count differs from the design or
# a budget is missed. --report also rewrites the figures in docs/performance.md and
# the picture docs/performance-frame.svg.
# CINDERLOCK_BUILD_DIR=DIR builds a release tree there instead of build/release.
set -eu
cd "$(dirname "$0")/.."

report=0
if [ "${1:-}" = "--report" ]; then report=1; shift; fi

scripts/deps.sh build
if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed"; then
    if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
    $sudo apt-get install -y -qq --no-install-recommends libbenchmark-dev
fi

build="${CINDERLOCK_BUILD_DIR:-build/release}"
if [ "$build" = build/release ]; then
    cmake --preset release >/dev/null
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target cinderlock_bench_plugin cinderlock_bench_sim \
    cinderlock_bench_history cinderlock-sim

# Ten short repetitions of each, judged by the one with the least CPU time: CPU time
# leaves out the time the benchmark waited for a core, and the least of ten leaves out
# the repetitions other work slowed (caches, interrupts). The console shows the
# aggregates; the JSON keeps every repetition for report.py.
out="$build/bench"
status=0
for suite in plugin sim; do
    "$out/cinderlock_bench_$suite" --benchmark_repetitions=10 --benchmark_min_time=0.2 \
        --benchmark_display_aggregates_only=true \
        --benchmark_out="$out/$suite.json" --benchmark_out_format=json "$@" || status=1
done
# The viewer's time travel: its budgets are checked by the program itself, on the
# processor time of the thread making each trip.
"$out/cinderlock_bench_history" --benchmark_out="$out/history.json" --benchmark_out_format=json \
    "$@" || status=1

# compare: two builds (the same plug-in, under two names) over every saved session in
# scenarios/, a process per file, as a CI step runs it.
sim="$build/tools/cinderlock-sim"
two=$(mktemp -d)
cp "$build/src/Cinderlock.so" "$two/before.so"
cp "$build/src/Cinderlock.so" "$two/after.so"
start=$(date +%s%N)
if "$sim" compare "$two/before.so" "$two/after.so" scenarios/*.scenario --jobs "$(nproc)"; then
    end=$(date +%s%N)
    echo "compare over scenarios/ ($(ls scenarios/*.scenario | wc -l) files): $(( (end - start) / 1000000 )) ms by the wall clock"
else
    echo "compare over scenarios/ failed" >&2
    status=1
fi
rm -rf "$two"

echo
if [ "$report" = 1 ] && [ "$status" = 0 ]; then
    # report.py rewrites the page only when every budget was measured and held.
    python3 bench/report.py "$out/plugin.json" "$out/sim.json" \
        --doc docs/performance.md --svg docs/performance-frame.svg || status=1
else
    python3 bench/report.py "$out/plugin.json" "$out/sim.json" || status=1
    if [ "$report" = 1 ]; then
        echo "docs/performance.md left as it was: a benchmark program failed (above)" >&2
    fi
fi
exit $status
