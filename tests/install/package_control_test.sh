#!/bin/sh
# package_control_test.sh: the two packages are named as Debian names them, the runtime
# package's Depends were computed from its binaries, the development package depends on the
# same version of the runtime, the files are split between them, files under /etc are
# conffiles, and nothing in either names the trees the build ran in.
. "$(dirname "$0")/common.sh"
packages="$STAGE/packages"
arch=$(dpkg --print-architecture)
runtime="$packages/rlx420_${VERSION}_$arch.deb"
dev="$packages/rlx420-dev_${VERSION}_$arch.deb"
need_file "$runtime"
need_file "$dev"

depends=$(dpkg-deb -I "$runtime" | sed -n 's/^ Depends: //p')
for library in libusb-1.0-0 libjpeg62-turbo libpng16-16; do
    printf '%s\n' "$depends" | grep -Eq "(^|, )$library( |,|\$)" ||
        fail "rlx420 does not depend on $library: Depends: $depends"
done
devDepends=$(dpkg-deb -I "$dev" | sed -n 's/^ Depends: //p')
[ "$devDepends" = "rlx420 (= $VERSION)" ] || fail "rlx420-dev Depends: $devDepends"

# dpkg-deb -c: the sixth column is the path, "./usr/...".
contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
runtimeFiles=$(contents "$runtime")
devFiles=$(contents "$dev")
for file in "usr/$BINDIR/rlx420" "usr/$LIBDIR/librlx420.so.$MAJOR" \
    "usr/$LIBDIR/librlx420.so.$VERSION" "usr/$LIBDIR/libMQV210Jpeg.so" \
    "usr/$UDEVDIR/60-rlx420.rules" "usr/$MANDIR/man1/rlx420.1.gz"; do
    printf '%s\n' "$runtimeFiles" | grep -qx "./$file" || fail "rlx420 lacks /$file"
    printf '%s\n' "$devFiles" | grep -qx "./$file" && fail "rlx420-dev holds /$file"
done
for file in "usr/$INCLUDEDIR/rlx420.h" "usr/$LIBDIR/librlx420.so" \
    "usr/$LIBDIR/pkgconfig/rlx420.pc" "usr/$LIBDIR/cmake/rlx420/rlx420Config.cmake" \
    "usr/$LIBDIR/cmake/rlx420/rlx420ConfigVersion.cmake" \
    "usr/$LIBDIR/cmake/rlx420/rlx420Targets.cmake"; do
    printf '%s\n' "$devFiles" | grep -qx "./$file" || fail "rlx420-dev lacks /$file"
    printf '%s\n' "$runtimeFiles" | grep -qx "./$file" && fail "rlx420 holds /$file"
done

# Files under /etc are conffiles, which an upgrade does not overwrite.
for package in "$runtime" "$dev"; do
    etcFiles=$(contents "$package" | grep -E '^\./etc/.*[^/]$' | sed 's/^\.//' || true)
    [ -z "$etcFiles" ] && continue
    conffiles=$(dpkg-deb -I "$package" conffiles 2>/dev/null || true)
    for file in $etcFiles; do
        printf '%s\n' "$conffiles" | grep -qx "$file" || fail "$file is not a conffile of $package"
    done
done

root="$packages/contents"
rm -rf "$root"
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
grep -qx "prefix=/usr" "$root/usr/$LIBDIR/pkgconfig/rlx420.pc" ||
    fail "rlx420.pc in the package does not name /usr"
leaks=$(grep -rlF -e "$RLX420_BUILD_DIR" -e "$RLX420_SOURCE_DIR" "$root" || true)
[ -z "$leaks" ] || fail "packaged files name the build or source tree: $leaks"
