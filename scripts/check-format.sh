#!/bin/sh
# check-format.sh: fails when a tracked C++ file differs from the repo's .clang-format.
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
