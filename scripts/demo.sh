#!/bin/sh
# demo.sh [--tour-only] [--port N]: installs what the simulator needs, builds it and
# the plug-in, plays the guided tour (printing what the plug-in did), then starts the
# live viewer on port N (default 8080; 0 picks a free one): open the address it
# prints and press numeric keypad 1.
set -eu
usage="usage: scripts/demo.sh [--tour-only] [--port N]"
tour_only=false
port=
port_given=false
while [ $# -gt 0 ]; do
    case $1 in
        --tour-only) tour_only=true ;;
        --port)
            [ $# -ge 2 ] || { echo "demo.sh: --port needs a number; $usage" >&2; exit 1; }
            port=$2 port_given=true
            shift ;;
        --port=*) port=${1#--port=} port_given=true ;;
        -h | --help) echo "$usage"; exit 0 ;;
        *) echo "demo.sh: unknown argument '$1'; $usage" >&2; exit 1 ;;
    esac
    shift
done
# Checked before the build, so a typo costs no minutes.
if $port_given; then
    case $port in
        '' | *[!0-9]* | ??????*) echo "demo.sh: --port takes 0 to 65535, not '$port'" >&2; exit 1 ;;
        *) [ "$port" -le 65535 ] || { echo "demo.sh: --port takes 0 to 65535, not '$port'" >&2; exit 1; } ;;
    esac
fi

cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target cinderlock-sim cinderlock
sim=build/release/tools/cinderlock-sim
"$sim" run scenarios/tour.scenario
$tour_only && exit 0
echo
echo "Starting the live viewer; Ctrl-C stops it."
if $port_given; then
    exec "$sim" serve --port "$port"
fi
exec "$sim" serve
