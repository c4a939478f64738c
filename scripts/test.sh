#!/bin/sh
# test.sh: installs what the tests need, checks the formatting, then runs every
# test: the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# the Windows build of the plug-in checked end to end under Wine against the Linux
# build, the key table under ThreadSanitizer and the fuzz targets.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build test
jobs="$(nproc)"
scripts/check-format.sh

# The tools and tests on, whatever an earlier build left in the cache (the players'
# build turns them off).
cmake --preset debug -DCINDERLOCK_TOOLS=ON >/dev/null
cmake --build --preset debug -j"$jobs"
ctest --preset debug -j"$jobs"

cmake --preset mingw -DCINDERLOCK_TOOLS=ON >/dev/null
cmake --build --preset mingw -j"$jobs"
ctest --preset mingw

# The key table under ThreadSanitizer, and a short run of each fuzz target.
scripts/sanitize.sh
scripts/fuzz.sh 30
