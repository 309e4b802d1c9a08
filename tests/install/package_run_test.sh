#!/bin/sh
# package_run_test.sh: unpacked (never installed), the tool of the rlx420 package runs the
# virtual unit on librlx420-1's library and scans to JPEG through the companion in the library's
# plugin directory, and a host built against librlx420-dev alone runs and converts a bitmap.
. "$(dirname "$0")/common.sh"
packages="$STAGE/packages"
root="$packages/unpacked"
rm -rf "$root"
for package in librlx420-1 librlx420-dev rlx420; do dpkg-deb -x "$(deb_file "$package")" "$root"; done
lib="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
tool="$root/usr/$BINDIR/rlx420"
# Unpacked, the packages are found as the system's loader would find them installed.
LD_LIBRARY_PATH="$lib"
export LD_LIBRARY_PATH

[ "$(loaded_library "$tool" "librlx420.so.$MAJOR")" = "$(readlink -f "$lib/librlx420.so.$VERSION")" ] ||
    fail "the packaged tool does not load the packaged library"
"$tool" --sim status >"$packages/status.out" || fail "the packaged tool fails on the virtual unit"
grep -q "RLX-420TW" "$packages/status.out" || fail "no version text: $(cat "$packages/status.out")"
rm -rf "$packages/scan" && mkdir -p "$packages/scan"
"$tool" --sim scan --format jpeg -o "$packages/scan" >/dev/null ||
    fail "the packaged tool does not scan to JPEG"
for face in front back; do
    [ "$(od -An -tx1 -N2 "$packages/scan/$face.jpg" | tr -d ' ')" = "ffd8" ] ||
        fail "$face.jpg is not a JPEG"
done

"$CC" -std=c99 -Wall -Wextra -pedantic -Werror -I"$root/usr/$INCLUDEDIR" \
    -o "$packages/c_host" "$RLX420_SOURCE_DIR/tests/chost/c_host.c" -L"$lib" -lrlx420 ||
    fail "a host does not build against librlx420-dev"
RLX420_UNIT=sim "$packages/c_host" "$packages" >/dev/null ||
    fail "the host fails on the packaged library and companion"
