#!/bin/sh
# run.sh CINDERLOCK_SIM [ARTIFACT_DIR]: the live viewer's browser test. Installs
# what it needs (Debian's Chromium, playwright-core from the lock file), starts
# `cinderlock-sim serve` on a free port, drives the page in headless Chromium and
# leaves a screenshot in ARTIFACT_DIR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sim=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
artifacts=${2:-$here/artifacts}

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
