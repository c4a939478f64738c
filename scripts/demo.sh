#!/bin/sh
# demo.sh [SCENARIO]: installs what the simulator needs, builds it and the
# plug-in, and runs the guided tour, printing what the plug-in did.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target cinderlock-sim cinderlock
build/release/tools/cinderlock-sim run "${1:-scenarios/tour.scenario}"
