#!/bin/sh
# run.sh [CINDERLOCK_SIM [ARTIFACT_DIR]]: the live viewer's browser test. Installs
# what it needs (Debian's Chromium, playwright-core from the lock file), starts
# `cinderlock-sim serve` on a free port, drives the page in headless Chromium and
# leaves its screenshots in ARTIFACT_DIR. Without arguments it tests the release
# build's cinderlock-sim, else the debug build's, and leaves the screenshots in
# that build's tests/browser/artifacts, where CTest's run leaves them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [ $# -ge 1 ]; then
    sim=$1
    artifacts=${2:-$here/artifacts}
else
    sim=
    for preset in release debug; do
        if [ -x "$repo/build/$preset/tools/cinderlock-sim" ]; then
            sim=$repo/build/$preset/tools/cinderlock-sim
            artifacts=$repo/build/$preset/tests/browser/artifacts
            break
        fi
    done
    if [ -z "$sim" ]; then
        echo "run.sh: no cinderlock-sim in build/release or build/debug: build one" \
            "(cmake --preset release && cmake --build --preset release -j2) or name it:" \
            "tests/browser/run.sh PATH/cinderlock-sim [ARTIFACT_DIR]" >&2
        exit 1
    fi
fi
if [ ! -f "$sim" ] || [ ! -x "$sim" ]; then
    echo "run.sh: $sim is not a program (give the path of cinderlock-sim)" >&2
    exit 1
fi
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")
# Absolute, since the tests run from this folder.
mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
need=""
[ -x /usr/bin/chromium ] || need="$need chromium"
command -v npm >/dev/null 2>&1 || need="$need nodejs npm"
if [ -n "$need" ]; then
    echo "installing:$need"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    $sudo apt-get install -y -qq --no-install-recommends $need
fi

cd "$here"
# npm records what it installed in node_modules/.package-lock.json: reinstall when
# the lock file is newer or the package is missing.
if [ ! -f node_modules/playwright-core/package.json ] ||
   [ ! node_modules/.package-lock.json -nt package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi

# One file at a time, each in its own run: two servers and two browsers at once are
# more than a small machine paces in time.
CINDERLOCK_SIM=$sim ARTIFACT_DIR=$artifacts node --test viewer.test.mjs
CINDERLOCK_SIM=$sim ARTIFACT_DIR=$artifacts node --test history.test.mjs
CINDERLOCK_SIM=$sim ARTIFACT_DIR=$artifacts node --test branches.test.mjs
CINDERLOCK_SIM=$sim ARTIFACT_DIR=$artifacts node --test reload.test.mjs
CINDERLOCK_SIM=$sim ARTIFACT_DIR=$artifacts exec node --test stops.test.mjs
