#!/bin/sh
# check_asi_imports.sh OBJDUMP MODULE [WINDRES VERSION]
#
# The plug-in stands alone: it imports the host's eight operations from
# ScriptHookV.dll under their decorated names, GetTickCount from KERNEL32.dll, and
# otherwise only from libraries every Windows has; it exports nothing. Prints the
# module's size and every import. Given WINDRES and VERSION (major.minor.patch), it
# also checks the version resource that Windows shows in the file's properties.
set -eu

objdump=$1
module=$2
windres=${3:-}
version=${4:-}

[ -f "$module" ] || { echo "no such module: $module" >&2; exit 1; }
table=$("$objdump" -p "$module") || { echo "$objdump cannot read $module" >&2; exit 1; }

# One line per import: DLL<TAB>name (or ordinal). The member lines under a
# "DLL Name:" line read: address, hint, name.
imports=$(printf '%s\n' "$table" | awk '
    /^[ \t]*DLL Name:/ { dll = $3; next }
    /^[ \t]*$/         { dll = ""; next }
    dll != "" && /^[ \t]*vma:/ { next }
    dll != "" && NF >= 3 { print dll "\t" $3; next }
    dll != "" && NF == 2 { print dll "\t#" $2 }
')

expected_host='?keyboardHandlerRegister@@YAXP6AXKGEHHHH@Z@Z
?keyboardHandlerUnregister@@YAXP6AXKGEHHHH@Z@Z
?nativeCall@@YAPEA_KXZ
?nativeInit@@YAX_K@Z
?nativePush64@@YAX_K@Z
?scriptRegister@@YAXPEAUHINSTANCE__@@P6AXXZ@Z
?scriptUnregister@@YAXP6AXXZ@Z
?scriptWait@@YAXK@Z'

fail=0
problem() {
    echo "FAIL: $*" >&2
    fail=1
}

echo "$module: $(wc -c <"$module") bytes"
printf '%s\n' "$imports" | sed 's/^/  import /'

# The host library: exactly the eight decorated names.
host=$(printf '%s\n' "$imports" | awk -F'\t' 'tolower($1) == "scripthookv.dll" { print $2 }' |
    LC_ALL=C sort)
expected_host=$(printf '%s\n' "$expected_host" | LC_ALL=C sort)
if [ "$host" != "$expected_host" ]; then
    problem "ScriptHookV.dll imports differ from the host's eight operations:"
    # The expected list in a folder of this run's own, for diff.
    dir=$(mktemp -d "${TMPDIR:-/tmp}/asi-imports.XXXXXX")
    printf '%s\n' "$expected_host" >"$dir/expected"
    printf '%s\n' "$host" | diff "$dir/expected" - >&2 || true
    rm -rf "$dir"
fi

# The clock comes from the system, so the host can point it elsewhere.
printf '%s\n' "$imports" | grep -q "$(printf '^KERNEL32.dll\tGetTickCount$')" ||
    problem "GetTickCount is not imported from KERNEL32.dll"

# Every other library is part of Windows.
for dll in $(printf '%s\n' "$imports" | cut -f1 | sort -u); do
    case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
    scripthookv.dll | kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) problem "imports from $dll, which is not a Windows system library" ;;
    esac
done

# Nothing is exported: the host calls the entry point only. (The linker may
# leave an empty export table; its name list must be empty.)
exports=$(printf '%s\n' "$table" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^[ \t]*$/ { exit }
    on { print }
')
[ -z "$exports" ] || problem "the module exports: $exports"

# The version resource: numbers and texts say VERSION, and name the product.
if [ -n "$windres" ]; then
    resource=$("$windres" -i "$module" -O rc 2>&1) || {
        problem "$windres cannot read the resources of $module: $resource"
        resource=
    }
    resource=$(printf '%s\n' "$resource" | sed 's/^[ \t]*//')
    printf '%s\n' "$resource" | grep -E 'VERSION|VALUE' | sed 's/^/  resource /'
    numbers=$(printf '%s' "$version" | sed 's/\./, /g')
    for line in "FILEVERSION $numbers, 0" "PRODUCTVERSION $numbers, 0" \
        "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
        'VALUE "ProductName", "Cinderlock"' 'VALUE "OriginalFilename", "Cinderlock.asi"'; do
        printf '%s\n' "$resource" | grep -q -x -F "$line" ||
            problem "the version resource lacks: $line"
    done
    printf '%s\n' "$resource" | grep -q 'VALUE "FileDescription", "[^"]' ||
        problem "the version resource has no file description"
fi

[ "$fail" = 0 ] && echo "imports: OK"
exit "$fail"
