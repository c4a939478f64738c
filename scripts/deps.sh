#!/bin/sh
# deps.sh GROUP...: installs the Debian packages a group needs, skipping those
# already present. Groups: build (compile and run the simulator), test (every
# test, including the Windows build under Wine and the browser test), release
# (the players' download: the Windows build of the plug-in and its zip).
set -eu

build_pkgs="g++ make cmake pkg-config libboost-context-dev libboost-dev libssl-dev nlohmann-json3-dev
            libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev"
test_pkgs="$build_pkgs googletest clang libclang-rt-14-dev
           clang-format g++-mingw-w64-x86-64-posix wine64 wine chromium"
release_pkgs="cmake make g++-mingw-w64-x86-64-posix python3"

pkgs=""
for group in "$@"; do
    case "$group" in
    build) pkgs="$pkgs $build_pkgs" ;;
    test) pkgs="$pkgs $test_pkgs" ;;
    release) pkgs="$pkgs $release_pkgs" ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 1 ;;
    esac
done

missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Node.js may come from elsewhere than Debian: look for the commands.
case " $* " in *" test "*) command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm" ;; esac
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
