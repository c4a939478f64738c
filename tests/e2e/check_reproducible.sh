#!/bin/sh
# check_reproducible.sh SOURCE WORK [REFERENCE]
#
# Anyone can rebuild Cinderlock.asi bit for bit. Builds the plug-in twice with the
# mingw preset (plug-in only), each time in a fresh build folder: once from SOURCE,
# once from a copy of it in another folder, later and under another time zone.
# Both must give the same bytes, free of either folder's name, and the same bytes
# as REFERENCE (the preset's own build) when given.
set -eu

source=$(cd "$1" && pwd)
work=$2
reference=${3:-}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

build() { # build SOURCE_DIR BUILD_DIR
    cmake -S "$1" --preset mingw -B "$2" -DCINDERLOCK_TOOLS=OFF >"$2.log" 2>&1 &&
        cmake --build "$2" --target cinderlock --parallel 2 >>"$2.log" 2>&1 ||
        { cat "$2.log" >&2; echo "FAIL: the build in $2 failed" >&2; exit 1; }
}

# Only what the plug-in's build reads.
copy="$work/copy/of/the/source/cinderlock"
mkdir -p "$copy"
cp -R "$source/CMakeLists.txt" "$source/CMakePresets.json" "$source/cmake" "$source/src" \
    "$source/win" "$copy/"

first="$work/one"
second="$work/second/build-two"
mkdir -p "$(dirname "$second")"
build "$source" "$first"
sleep 2
TZ=Pacific/Kiritimati build "$copy" "$second"

a="$first/bin/Cinderlock.asi"
b="$second/bin/Cinderlock.asi"
fail=0
echo "first build:  $(sha256sum "$a")"
echo "second build: $(sha256sum "$b")"
if ! cmp -s "$a" "$b"; then
    echo "FAIL: the two builds differ (offset, octal bytes):" >&2
    cmp -l "$a" "$b" | head -20 >&2
    fail=1
fi
for dir in "$source" "$copy" "$first" "$second" "$work"; do
    if grep -q -a -F "$dir" "$a" "$b"; then
        echo "FAIL: a build holds the folder name $dir" >&2
        fail=1
    fi
done
if [ -n "$reference" ]; then
    echo "reference:    $(sha256sum "$reference")"
    cmp -s "$a" "$reference" || { echo "FAIL: the fresh builds differ from $reference" >&2; fail=1; }
fi
[ "$fail" = 0 ] && echo "reproducible: OK"
exit "$fail"
