#!/bin/sh
# pkgconfig_host_test.sh: a C host built with pkg-config's flags alone runs the virtual unit
# on the installed library, which reports the installed version, and converts a bitmap
# through the companion installed beside it.
. "$(dirname "$0")/common.sh"
prefix="$STAGE/prefix"
out="$STAGE/pkgconfig-host"
rm -rf "$out" && mkdir -p "$out"
export PKG_CONFIG_PATH="$prefix/$LIBDIR/pkgconfig"

version=$(pkg-config --modversion rlx420) || fail "pkg-config does not find rlx420"
[ "$version" = "$VERSION" ] || fail "rlx420.pc says version $version, expected $VERSION"
# shellcheck disable=SC2046 # the flags are words
"$CC" -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags rlx420) \
    -o "$out/c_host" "$RLX420_SOURCE_DIR/tests/chost/c_host.c" $(pkg-config --libs rlx420) ||
    fail "the host does not build with pkg-config's flags"

export LD_LIBRARY_PATH="$prefix/$LIBDIR"
[ "$(loaded_library "$out/c_host" "librlx420.so.$MAJOR")" = "$(readlink -f "$prefix/$LIBDIR/librlx420.so.$VERSION")" ] ||
    fail "the host does not load the installed library"
RLX420_UNIT=sim "$out/c_host" "$out" >"$out/stdout" || fail "the host failed on the installed library"
grep -qx "rlx420 $VERSION" "$out/stdout" ||
    fail "IO_GetLibraryVersion says '$(cat "$out/stdout")', expected 'rlx420 $VERSION'"
