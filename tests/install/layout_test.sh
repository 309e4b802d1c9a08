#!/bin/sh
# layout_test.sh: every file sits where GNUInstallDirs puts it, the library's soname and
# file version follow the project version, and nothing installed points into the build or
# source tree.
. "$(dirname "$0")/common.sh"
prefix="$STAGE/prefix"
lib="$prefix/$LIBDIR"

for file in "$prefix/$BINDIR/rlx420" "$prefix/$BINDIR/rlx420-virtual-unit" \
    "$lib/librlx420.so.$VERSION" "$lib/rlx420/libMQV210Jpeg.so" \
    "$prefix/$INCLUDEDIR/rlx420.h" "$lib/pkgconfig/rlx420.pc" \
    "$lib/cmake/rlx420/rlx420Config.cmake" "$lib/cmake/rlx420/rlx420ConfigVersion.cmake" \
    "$lib/cmake/rlx420/rlx420Targets.cmake" "$prefix/$UDEVDIR/60-rlx420.rules" \
    "$prefix/$MANDIR/man1/rlx420.1.gz" "$prefix/$MANDIR/man1/rlx420-virtual-unit.1.gz" \
    "$prefix/sbin/rlx420d" "$prefix/$MANDIR/man8/rlx420d.8.gz" "$prefix/etc/rlx420/rlx420d.conf" \
    "$prefix/lib/systemd/system/rlx420d.service" "$prefix/lib/systemd/system/rlx420d.socket"; do
    need_file "$file"
done
# The service's settings may hold its bearer token.
[ "$(stat -c %a "$prefix/etc/rlx420/rlx420d.conf")" = 640 ] ||
    fail "rlx420d.conf is installed $(stat -c %a "$prefix/etc/rlx420/rlx420d.conf"), not 640"
# The companion is a plugin: not in the linker's directory, where an unversioned library
# has no place.
[ ! -e "$lib/libMQV210Jpeg.so" ] || fail "libMQV210Jpeg.so sits in the linker's directory"

soname=$(readelf -d "$lib/librlx420.so.$VERSION" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "librlx420.so.$MAJOR" ] || fail "soname '$soname', expected librlx420.so.$MAJOR"
[ "$(readlink "$lib/librlx420.so.$MAJOR")" = "librlx420.so.$VERSION" ] ||
    fail "librlx420.so.$MAJOR does not lead to librlx420.so.$VERSION"
[ "$(readlink "$lib/librlx420.so")" = "librlx420.so.$MAJOR" ] ||
    fail "librlx420.so does not lead to librlx420.so.$MAJOR"

# A run path may only be relative to the file itself.
for elf in "$prefix/$BINDIR/rlx420" "$prefix/sbin/rlx420d" "$lib/librlx420.so.$VERSION" "$lib/rlx420/libMQV210Jpeg.so"; do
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

# The unit is the seat user's (uaccess, applied by 70-uaccess.rules after this one) and the
# scanner group's (services such as saned), is marked a scanner as sane-backends' rules mark
# theirs, and is never autosuspended. (udev itself parses the rule in the package install test.)
rules="$prefix/$UDEVDIR/60-rlx420.rules"
rule=$(grep -E '^ATTR\{idVendor\}=="04b4", ATTR\{idProduct\}=="8613",' "$rules")
[ "$(printf '%s\n' "$rule" | wc -l)" -eq 1 ] || fail "the udev rule has no single line for 04b4:8613"
while IFS='|' read -r assignment what; do
    printf '%s\n' "$rule" | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$assignment" ||
        fail "the udev rule does not $what ($assignment)"
done <<TABLE
TAG+="uaccess"|tag the unit for the user at the seat
GROUP="scanner"|give the unit to the scanner group
MODE="0664"|let the group read and write the unit
ENV{libsane_matched}="yes"|mark the unit as a scanner
ATTR{power/control}="on"|keep autosuspend off
TABLE
# Only the unit's own events pass: other subsystems, interfaces and removals jump to the end.
for guard in 'ACTION!="add|change", GOTO="rlx420_end"' 'SUBSYSTEM!="usb", GOTO="rlx420_end"' \
    'ENV{DEVTYPE}!="usb_device", GOTO="rlx420_end"' 'LABEL="rlx420_end"'; do
    grep -qxF "$guard" "$rules" || fail "the udev rule lacks $guard"
done
