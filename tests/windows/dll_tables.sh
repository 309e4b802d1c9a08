#!/bin/sh
# dll_tables.sh: rlx420.dll imports system DLLs only and exports exactly the header's functions by
# their plain names (with the wizard's decorated names), each declared __stdcall by the header;
# MQV210Jpeg.dll exports its one entry point.
# usage: dll_tables.sh OBJDUMP rlx420.h rlx420.dll MQV210Jpeg.dll
set -eu
objdump=$1 header=$2 dll=$3 jpeg=$4
status=0
fail() { echo "dll_tables: $*" >&2; status=1; }

exports() { "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort; }

for lib in "$dll" "$jpeg"; do
    for imported in $("$objdump" -p "$lib" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        case $(echo "$imported" | tr 'A-Z' 'a-z') in
            kernel32.dll | msvcrt.dll | ws2_32.dll | user32.dll) ;;
            *) fail "$(basename "$lib") imports $imported, which is not a system DLL" ;;
        esac
    done
done

# Every function the header exports, the variable, and the class and wizard names as MSVC and
# MinGW decorate them.
expected=$(
    {
        sed -n 's/^RLX420_API [^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header"
        printf '%s\n' nKestrel '?fnKestrel@@YAHXZ' '?nKestrel@@3HA' '??0CKestrel@@QAE@XZ' \
            '??4CKestrel@@QAEAAV0@ABV0@@Z' _ZN8CKestrelC1Ev _ZN8CKestrelC2Ev _ZN8CKestrelaSERKS_
    } | sort
)
actual=$(exports "$dll")
if [ "$expected" != "$actual" ]; then
    fail "rlx420.dll's exports differ from the header's (< header, > DLL):"
    printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/dll_tables.expected.$$"
    printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/dll_tables.expected.$$" - >&2 || true
    rm -f "${TMPDIR:-/tmp}/dll_tables.expected.$$"
fi
[ "$(printf '%s\n' "$actual" | grep -c '@[0-9]*$')" -eq 0 ] || fail "an export keeps its @N decoration"

# Hosts declare the functions __stdcall because the header does; only the wizard's function
# keeps the compiler's default.
missing=$(grep '^RLX420_API [^(]*(' "$header" | grep -v 'RLX420_CALL' | grep -v ' fnKestrel(' || true)
[ -z "$missing" ] || fail "exports without RLX420_CALL in the header: $missing"

[ "$(exports "$jpeg")" = "ConvertBmpToJpeg" ] || fail "MQV210Jpeg.dll exports $(exports "$jpeg")"
exit $status
