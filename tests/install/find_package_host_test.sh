#!/bin/sh
# find_package_host_test.sh: a CMake project finds the installed package, links
# rlx420::rlx420 and its host runs the virtual unit with nothing but the imported target's
# paths (no LD_LIBRARY_PATH), converting a bitmap through the installed companion.
. "$(dirname "$0")/common.sh"
prefix="$STAGE/prefix"
out="$STAGE/cmake-host"
rm -rf "$out"
unset LD_LIBRARY_PATH

"$CMAKE_COMMAND" -S "$(dirname "$0")/host" -B "$out" -G "$CMAKE_GENERATOR" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_PREFIX_PATH="$prefix" -DRLX420_MAJOR="$MAJOR" \
    -DRLX420_C_HOST_SOURCE="$RLX420_SOURCE_DIR/tests/chost/c_host.c" >"$out.log" 2>&1 ||
    { cat "$out.log"; fail "find_package(rlx420) failed"; }
grep -q "^rlx420_DIR:PATH=$prefix/$LIBDIR/cmake/rlx420\$" "$out/CMakeCache.txt" ||
    fail "rlx420 was not found in the installed prefix: $(grep rlx420_DIR "$out/CMakeCache.txt")"
"$CMAKE_COMMAND" --build "$out" >"$out.log" 2>&1 || { cat "$out.log"; fail "the host does not build"; }

[ "$(loaded_library "$out/c_host" "librlx420.so.$MAJOR")" = "$(readlink -f "$prefix/$LIBDIR/librlx420.so.$VERSION")" ] ||
    fail "the host does not load the installed library"
RLX420_UNIT=sim "$out/c_host" "$out" >/dev/null || fail "the host failed on the installed library"
