#!/bin/sh
# check-format.sh: fails when a tracked C++ file differs from the repo's .clang-format,
# or a tracked JavaScript file (the viewer's page, the browser tests) from its
# .prettierrc.json. The JavaScript formatter is the version pinned in
# scripts/format/package-lock.json, which `scripts/deps.sh format` installs.
# Reformat with:
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
#   git ls-files '*.js' '*.mjs' | xargs scripts/format/node_modules/.bin/prettier --write
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

prettier=scripts/format/node_modules/.bin/prettier
if [ ! -x "$prettier" ]; then
    echo "check-format.sh: no JavaScript formatter in scripts/format: run scripts/deps.sh format" >&2
    exit 1
fi
git ls-files '*.js' '*.mjs' | xargs "$prettier" --check --log-level warn
