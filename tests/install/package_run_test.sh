#!/bin/sh
# package_run_test.sh: unpacked (never installed), the runtime package's tool runs the virtual
# unit on the package's own library, and a host built against the development package alone
# runs and converts a bitmap through the packaged companion.
. "$(dirname "$0")/common.sh"
packages="$STAGE/packages"
arch=$(dpkg --print-architecture)
root="$packages/unpacked"
rm -rf "$root"
dpkg-deb -x "$packages/rlx420_${VERSION}_$arch.deb" "$root"
dpkg-deb -x "$packages/rlx420-dev_${VERSION}_$arch.deb" "$root"
lib="$root/usr/$LIBDIR"
tool="$root/usr/$BINDIR/rlx420"
unset LD_LIBRARY_PATH

[ "$(loaded_library "$tool" "librlx420.so.$MAJOR")" = "$(readlink -f "$lib/librlx420.so.$VERSION")" ] ||
    fail "the packaged tool does not load the packaged library"
"$tool" --sim status >"$packages/status.out" || fail "the packaged tool fails on the virtual unit"
grep -q "RLX-420TW" "$packages/status.out" || fail "no version text: $(cat "$packages/status.out")"

"$CC" -std=c99 -Wall -Wextra -pedantic -Werror -I"$root/usr/$INCLUDEDIR" \
    -o "$packages/c_host" "$RLX420_SOURCE_DIR/tests/chost/c_host.c" -L"$lib" -lrlx420 ||
    fail "a host does not build against rlx420-dev"
LD_LIBRARY_PATH="$lib" RLX420_UNIT=sim "$packages/c_host" "$packages" >/dev/null ||
    fail "the host fails on the packaged library and companion"
