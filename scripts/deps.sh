#!/bin/sh
# deps.sh GROUP...: installs the Debian packages a group needs, skipping those
# already present. Groups: build (compile and run the simulator), test (every
# test, including the Windows build under Wine and the browser test), release
# (the players' download: the Windows build of the plug-in and its zip), format
# (what scripts/check-format.sh runs: clang-format, and the JavaScript formatter
# from npm at the version scripts/format/package-lock.json pins; test includes it).
set -eu
cd "$(dirname "$0")/.."

build_pkgs="g++ make cmake pkg-config libboost-context-dev libboost-dev libssl-dev nlohmann-json3-dev
            libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev"
test_pkgs="$build_pkgs googletest clang libclang-rt-14-dev
           clang-format g++-mingw-w64-x86-64-posix wine64 wine chromium"
release_pkgs="cmake make g++-mingw-w64-x86-64-posix python3"
format_pkgs="clang-format"

pkgs=""
npm_format=false
for group in "$@"; do
    case "$group" in
    build) pkgs="$pkgs $build_pkgs" ;;
    test) pkgs="$pkgs $test_pkgs"; npm_format=true ;;
    release) pkgs="$pkgs $release_pkgs" ;;
    format) pkgs="$pkgs $format_pkgs"; npm_format=true ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 1 ;;
    esac
done

# The JavaScript formatter, from the lock file: installed again when the lock file
# is newer than what npm recorded, or the package is missing.
install_formatter() {
    $npm_format || return 0
    # shellcheck disable=SC3013 # -nt: in dash and bash alike
    if [ ! -f scripts/format/node_modules/prettier/package.json ] ||
       [ ! scripts/format/node_modules/.package-lock.json -nt scripts/format/package-lock.json ]; then
        echo "installing: the JavaScript formatter (scripts/format)"
        (cd scripts/format && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Node.js may come from elsewhere than Debian: look for the commands.
if $npm_format; then command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"; fi
if [ -z "$missing" ]; then
    install_formatter
    exit 0
fi

echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
install_formatter
