#!/bin/sh
# run.sh [CINDERLOCK_SIM [ARTIFACT_DIR]]: the live viewer's browser test. Installs
# what it needs (Debian's Chromium, playwright-core from the lock file), starts
# `cinderlock-sim serve` on a free port, drives the page in headless Chromium and
# leaves screenshots in ARTIFACT_DIR (default build/browser-artifacts). Without
# CINDERLOCK_SIM it takes the release build's, else the debug build's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -ge 1 ]; then
    given=$1
else
    given=""
    for preset in release debug; do
        if [ -x "$root/build/$preset/tools/cinderlock-sim" ]; then
            given=$root/build/$preset/tools/cinderlock-sim
            break
        fi
    done
    if [ -z "$given" ]; then
        echo "run.sh: no cinderlock-sim built; build it first (cmake --preset release &&" \
             "cmake --build --preset release --target cinderlock-sim cinderlock) or name it:" \
             "run.sh path/to/cinderlock-sim [ARTIFACT_DIR]" >&2
        exit 2
    fi
fi
if [ ! -x "$given" ]; then
    echo "run.sh: $given is not a program (the cinderlock-sim to test)" >&2
    exit 2
fi
sim=$(cd "$(dirname "$given")" && pwd)/$(basename "$given")
artifacts=${2:-$root/build/browser-artifacts}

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

mkdir -p "$artifacts"
# One file at a time, each in its own run: two servers and two browsers at once are
# more than a small machine paces in time.
CINDERLOCK_SIM=$sim ARTIFACT_DIR=$artifacts node --test viewer.test.mjs
CINDERLOCK_SIM=$sim ARTIFACT_DIR=$artifacts exec node --test history.test.mjs
