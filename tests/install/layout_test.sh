#!/bin/sh
# layout_test.sh: every file sits where GNUInstallDirs puts it, the library's soname and
# file version follow the project version, and nothing installed points into the build or
# source tree.
. "$(dirname "$0")/common.sh"
prefix="$STAGE/prefix"
lib="$prefix/$LIBDIR"

for file in "$prefix/$BINDIR/rlx420" "$lib/librlx420.so.$VERSION" "$lib/libMQV210Jpeg.so" \
    "$prefix/$INCLUDEDIR/rlx420.h" "$lib/pkgconfig/rlx420.pc" \
    "$lib/cmake/rlx420/rlx420Config.cmake" "$lib/cmake/rlx420/rlx420ConfigVersion.cmake" \
    "$lib/cmake/rlx420/rlx420Targets.cmake" "$prefix/$UDEVDIR/60-rlx420.rules" \
    "$prefix/$MANDIR/man1/rlx420.1.gz"; do
    need_file "$file"
done

soname=$(readelf -d "$lib/librlx420.so.$VERSION" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "librlx420.so.$MAJOR" ] || fail "soname '$soname', expected librlx420.so.$MAJOR"
[ "$(readlink "$lib/librlx420.so.$MAJOR")" = "librlx420.so.$VERSION" ] ||
    fail "librlx420.so.$MAJOR does not lead to librlx420.so.$VERSION"
[ "$(readlink "$lib/librlx420.so")" = "librlx420.so.$MAJOR" ] ||
    fail "librlx420.so does not lead to librlx420.so.$MAJOR"

# A run path may only be relative to the file itself.
for elf in "$prefix/$BINDIR/rlx420" "$lib/librlx420.so.$VERSION" "$lib/libMQV210Jpeg.so"; do
    paths=$(readelf -d "$elf" | sed -n 's/.*R[UN]*PATH.*\[\(.*\)\]/\1/p' | tr ':' ' ')
    for path in $paths; do
        case "$path" in
        '$ORIGIN'*) ;;
        *) fail "$elf has the run path $path" ;;
        esac
    done
done

# The text files (pkg-config, CMake package, header, rule) name the prefix, never the trees
# the build ran in.
find "$prefix" -type f | while read -r file; do
    grep -Iq . "$file" || continue
    if sed "s|$prefix||g" "$file" | grep -qF -e "$RLX420_BUILD_DIR" -e "$RLX420_SOURCE_DIR"; then
        fail "$file names the build or source tree"
    fi
done

# The unit is the seat user's (uaccess, applied by 70-uaccess.rules after this one) and is
# never autosuspended.
rule=$(grep -E 'ATTR\{idVendor\}=="04b4".*ATTR\{idProduct\}=="8613"' "$prefix/$UDEVDIR/60-rlx420.rules")
case "$rule" in *'TAG+="uaccess"'*) ;; *) fail "the udev rule does not tag the unit uaccess" ;; esac
case "$rule" in *'ATTR{power/control}="on"'*) ;; *) fail "the udev rule leaves autosuspend on" ;; esac
