#!/bin/sh
# package_run_test.sh: unpacked (never installed), the runtime package's tool runs the virtual
# unit on the package's own library and scans to JPEG through the packaged companion, and a
# host built against the development package alone runs and converts a bitmap.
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
# JPEG goes through the library's BmpToJpeg and the companion packaged beside the library.
rm -rf "$packages/scan" && mkdir -p "$packages/scan"
"$tool" --sim scan --format jpeg -o "$packages/scan" >/dev/null ||
    fail "the packaged tool does not scan to JPEG"
for face in front back; do
    [ "$(od -An -tx1 -N2 "$packages/scan/$face.jpg" | tr -d ' ')" = "ffd8" ] ||
        fail "$face.jpg is not a JPEG"
done

"$CC" -std=c99 -Wall -Wextra -pedantic -Werror -I"$root/usr/$INCLUDEDIR" \
    -o "$packages/c_host" "$RLX420_SOURCE_DIR/tests/chost/c_host.c" -L"$lib" -lrlx420 ||
    fail "a host does not build against rlx420-dev"
LD_LIBRARY_PATH="$lib" RLX420_UNIT=sim "$packages/c_host" "$packages" >/dev/null ||
    fail "the host fails on the packaged library and companion"
