#!/bin/sh
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang and runs each for
# SECONDS (default 30) over its corpus in tests/fuzz/corpus/<target>. New inputs
# go to build/fuzz/new-corpus/<target>; a crash leaves its input in build/fuzz.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build/fuzz
cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)"
for target in scenario_parser keyboard; do
    new="$build/new-corpus/$target"
    mkdir -p "$new"
    echo "fuzz: $target for $seconds s"
    (cd "$build" && "./${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "../../$new" "../../tests/fuzz/corpus/$target")
done
