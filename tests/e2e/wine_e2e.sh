#!/bin/sh
# wine_e2e.sh: the Windows build against the Linux build, scenario by scenario.
#
#   wine_e2e.sh [--linux-sim PATH] [--windows-bin DIR] [--work DIR] [SCENARIO...]
#
# Runs every scenario (default: scenarios/ and the tests' scenario files) with the
# native cinderlock-sim and, under Wine, with cinderlock-sim.exe, which loads
# Cinderlock.asi through the stand-in ScriptHookV.dll beside it. Exit codes, call
# traces and summaries must be identical byte for byte, and the human reports
# and error messages identical but for line ends. Every run that completes must
# show the plug-in registering its script and keyboard callback at load and
# unregistering both at unload.
#
# Headless and unattended: no display, no terminal, its own Wine prefix under the
# work folder (made on first use), its own Wine server, stopped at the end.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
linux_sim=$root/build/debug/tools/cinderlock-sim
windows_bin=$root/build/mingw/bin
work=

usage() {
    sed -n '3,4p' "$0" | sed 's/^# *//' >&2
    exit 1
}

while [ $# -gt 0 ]; do
    case $1 in
    --linux-sim) [ $# -ge 2 ] || usage; linux_sim=$2; shift 2 ;;
    --windows-bin) [ $# -ge 2 ] || usage; windows_bin=$2; shift 2 ;;
    --work) [ $# -ge 2 ] || usage; work=$2; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "wine_e2e: unknown option $1" >&2; usage ;;
    *) break ;;
    esac
done
[ -n "$work" ] || work=$windows_bin/../wine-e2e

#-----------------------------------------------------------------------------
# What to run
#-----------------------------------------------------------------------------

fail() {
    echo "wine_e2e: $*" >&2
    exit 1
}

[ -x "$linux_sim" ] || fail "no Linux cinderlock-sim at $linux_sim (build it: cmake --preset debug && cmake --build --preset debug; or give --linux-sim PATH)"
for f in cinderlock-sim.exe ScriptHookV.dll Cinderlock.asi; do
    [ -f "$windows_bin/$f" ] || fail "no $f in $windows_bin (build it: cmake --preset mingw && cmake --build --preset mingw)"
done
windows_bin=$(cd "$windows_bin" && pwd)
linux_sim=$(cd "$(dirname "$linux_sim")" && pwd)/$(basename "$linux_sim")

if [ $# -eq 0 ]; then
    # shellcheck disable=SC2046
    set -- $(find "$root/scenarios" "$root/tests" -name '*.scenario' -type f 2>/dev/null | LC_ALL=C sort)
fi
[ $# -gt 0 ] || fail "no scenarios found under $root/scenarios or $root/tests"

if command -v wine >/dev/null 2>&1; then
    wine=wine
elif command -v wine64 >/dev/null 2>&1; then
    wine=wine64
else
    fail "Wine is not installed (Debian: apt-get install wine wine64)"
fi

#-----------------------------------------------------------------------------
# Wine, headless and on its own
#-----------------------------------------------------------------------------

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No runtime installers at prefix creation, no menu entries in the user's home.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine_e2e: making the Wine prefix $WINEPREFIX"
    "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
        { cat "$work/wineboot.log" >&2; fail "wineboot failed"; }
fi
# The prefix maps drive Z: to the root of the file system.
[ "$(readlink "$WINEPREFIX/dosdevices/z:")" = / ] || fail "drive Z: of $WINEPREFIX is not /"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# One Wine server for all runs (faster), stopped whatever happens.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
"$wineserver" -p 2>/dev/null || { "$wineserver" -k 2>/dev/null; "$wineserver" -p; }
trap '"$wineserver" -k 2>/dev/null || true' EXIT INT TERM

#-----------------------------------------------------------------------------
# Run and compare
#-----------------------------------------------------------------------------

out=$work/runs
rm -rf "$out"
mkdir -p "$out"
failures=0
count=0

differs() {
    echo "FAIL $name: $*" >&2
    failures=$((failures + 1))
}

same() { # same FILE_A FILE_B WHAT
    if [ -f "$1" ] || [ -f "$2" ]; then
        if ! cmp -s "$1" "$2"; then
            differs "the $3 differ (Linux < > Windows):"
            diff "$1" "$2" 2>&1 | head -20 >&2 || true
            return 1
        fi
    fi
    return 0
}

for scenario in "$@"; do
    [ -f "$scenario" ] || fail "no such scenario: $scenario"
    dir=$(cd "$(dirname "$scenario")" && pwd)
    file=$(basename "$scenario")
    name=${dir#"$root"/}/$file
    base=$out/$(printf '%s' "$name" | tr '/' '_')
    count=$((count + 1))

    # Both run from the scenario's folder with its bare name, so reports agree.
    set +e
    (cd "$dir" && "$linux_sim" run "$file" --trace "$base.linux.trace" \
        --summary "$base.linux.summary") </dev/null >"$base.linux.out" 2>"$base.linux.err"
    linux_rc=$?
    (cd "$dir" && "$wine" "$windows_bin/cinderlock-sim.exe" run "$file" \
        --trace "$(windows_path "$base.windows.trace")" \
        --summary "$(windows_path "$base.windows.summary")") </dev/null \
        >"$base.windows.out" 2>"$base.windows.err"
    windows_rc=$?
    set -e
    for side in linux windows; do # Windows writes its console text with CR LF
        tr -d '\r' <"$base.$side.out" >"$base.$side.report"
        tr -d '\r' <"$base.$side.err" >"$base.$side.errors"
    done

    if [ "$linux_rc" != "$windows_rc" ]; then
        differs "exit code $linux_rc on Linux, $windows_rc under Wine"
        sed 's/^/  windows: /' "$base.windows.err" | head -10 >&2
        continue
    fi
    if [ "$linux_rc" = 1 ]; then
        differs "both runs failed to start (exit code 1):"
        sed 's/^/  linux: /' "$base.linux.err" | head -5 >&2
        sed 's/^/  windows: /' "$base.windows.err" | head -5 >&2
        continue
    fi
    same "$base.linux.trace" "$base.windows.trace" traces || continue
    same "$base.linux.summary" "$base.windows.summary" summaries || continue
    same "$base.linux.report" "$base.windows.report" reports || continue
    same "$base.linux.errors" "$base.windows.errors" "error messages" || continue
    if [ "$linux_rc" = 0 ]; then
        for event in scriptRegister keyboardHandlerRegister scriptUnregister \
            keyboardHandlerUnregister; do
            grep -q "\"host\":\"$event\"" "$base.windows.trace" ||
                { differs "the Windows trace has no $event"; break; }
        done
    fi
    lines=0
    [ ! -f "$base.linux.trace" ] || lines=$(wc -l <"$base.linux.trace")
    echo "ok   $name (exit $linux_rc, $lines trace lines)"
done

echo "wine_e2e: $count scenarios, $failures failed; runs kept in $out"
[ "$failures" -eq 0 ]
