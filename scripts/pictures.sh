#!/bin/sh
# pictures.sh [SIM]: redraws the README's pictures of every menu from the guided
# tour, with the simulator given (default: the release build).
set -eu
cd "$(dirname "$0")/.."
sim="${1:-build/release/tools/cinderlock-sim}"
out=docs/pictures
mkdir -p "$out"
"$sim" run scenarios/tour.scenario --quiet \
    --shot 800:$out/main-menu.svg \
    --shot 2700:$out/duty-options.svg \
    --shot 3200:$out/skin-changer.svg \
    --shot 6000:$out/equipment-locker.svg \
    --shot 7500:$out/partner-options.svg \
    --shot 9000:$out/firetruck-selection.svg \
    --shot 9700:$out/vehicle-spawner.svg \
    --shot 11200:$out/call-options.svg \
    --shot 11600:$out/dispatch-message.svg
