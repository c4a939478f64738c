#!/bin/sh
# sanitize.sh: the keyboard table under ThreadSanitizer. The host's callback thread
# stamps keys while the script thread asks and clears them; any unsynchronised
# access fails the run. (The whole suite runs under AddressSanitizer and
# UndefinedBehaviorSanitizer in scripts/test.sh.)
set -eu
cd "$(dirname "$0")/.."
build=build/tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCINDERLOCK_TSAN=ON >/dev/null
cmake --build "$build" --target keyboard_race_test -j"$(nproc)"
# Newer kernels randomise the address space more than ThreadSanitizer allows. CTest
# gives the test its time limit and its TSAN_OPTIONS.
if setarch "$(uname -m)" -R true 2>/dev/null; then run="setarch $(uname -m) -R"; else run=""; fi
$run ctest --test-dir "$build" -R '^KeyboardRace\.' --output-on-failure --no-tests=error
