#!/bin/sh
# demo.sh [--tour-only]: installs what the simulator needs, builds it and the
# plug-in, plays the guided tour (printing what the plug-in did), then starts the
# live viewer: open the address it prints and press numeric keypad 1.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target cinderlock-sim cinderlock
sim=build/release/tools/cinderlock-sim
"$sim" run scenarios/tour.scenario
[ "${1:-}" = "--tour-only" ] && exit 0
echo
echo "Starting the live viewer; Ctrl-C stops it."
exec "$sim" serve
