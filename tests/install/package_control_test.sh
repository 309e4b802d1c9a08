#!/bin/sh
# package_control_test.sh: the packages are split and named as Debian names them, each with
# its copyright and changelog; Depends were computed; the library runs ldconfig by trigger,
# carries a symbols file and exports exactly the symbols listed there; the Python package is
# byte-compiled and cleaned by Debian's helpers; files under /etc are conffiles; nothing names
# the trees the build ran in.
. "$(dirname "$0")/common.sh"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib="usr/lib/$multiarch"
for package in $PACKAGES; do need_file "$(deb_file "$package")"; done

field() { dpkg-deb -f "$(deb_file "$1")" "$2"; }
contents() { dpkg-deb -c "$(deb_file "$1")" | awk '{ print $6 }' | sed 's|^\./||'; }
control() { dpkg-deb -I "$(deb_file "$1")" "$2" 2>/dev/null || true; }

# Depends: package, then the packages its field must name (each a whole name).
while read -r package wanted; do
    depends=$(field "$package" Depends)
    for name in $wanted; do
        printf '%s\n' "$depends" | tr ',|' '\n\n' | awk '{ sub(/:.*/, "", $1); print $1 }' | grep -qxF "$name" ||
            fail "$package does not depend on $name: Depends: $depends"
    done
done <<TABLE
librlx420-1 libc6 libstdc++6 libusb-1.0-0 libjpeg62-turbo libfreetype6 libzxing2 fonts-dejavu-core fonts-ocr-b
librlx420-dev librlx420-1
rlx420 librlx420-1 libpng16-16
libsane-rlx420 librlx420-1
python3-rlx420 python3 python3-numpy librlx420-1
rlx420d librlx420-1 libpng16-16 libjpeg62-turbo
TABLE
[ "$(field librlx420-dev Depends)" = "librlx420-1 (= $DEBVERSION)" ] ||
    fail "librlx420-dev Depends: $(field librlx420-dev Depends)"

# Files: package, then the files it alone holds.
while read -r package files; do
    for file in $files; do
        for other in $PACKAGES; do
            if [ "$other" = "$package" ]; then
                contents "$other" | grep -qx "$file" || fail "$package lacks /$file"
            else
                contents "$other" | grep -qx "$file" && fail "$other holds /$file"
            fi
        done
    done
done <<TABLE
librlx420-1 $lib/librlx420.so.$MAJOR $lib/librlx420.so.$VERSION $lib/rlx420/libMQV210Jpeg.so usr/$UDEVDIR/60-rlx420.rules
librlx420-dev usr/$INCLUDEDIR/rlx420.h $lib/librlx420.so $lib/pkgconfig/rlx420.pc $lib/cmake/rlx420/rlx420Config.cmake $lib/cmake/rlx420/rlx420ConfigVersion.cmake $lib/cmake/rlx420/rlx420Targets.cmake
rlx420 usr/$BINDIR/rlx420 usr/$BINDIR/rlx420-virtual-unit usr/$MANDIR/man1/rlx420.1.gz usr/$MANDIR/man1/rlx420-virtual-unit.1.gz
libsane-rlx420 $lib/sane/libsane-rlx420.so.1 etc/sane.d/rlx420.conf etc/sane.d/dll.d/rlx420
python3-rlx420 usr/lib/python3/dist-packages/rlx420/__init__.py usr/lib/python3/dist-packages/rlx420/py.typed
rlx420d usr/sbin/rlx420d usr/share/man/man8/rlx420d.8.gz etc/rlx420/rlx420d.conf lib/systemd/system/rlx420d.service lib/systemd/system/rlx420d.socket usr/lib/sysusers.d/rlx420d.conf
TABLE

for package in $PACKAGES; do
    for file in "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.Debian.gz"; do
        contents "$package" | grep -qx "$file" || fail "$package lacks /$file"
    done
    grep -q ldconfig <<EOF2 && fail "a maintainer script of $package runs ldconfig"
$(for script in preinst postinst prerm postrm; do control "$package" "$script"; done)
EOF2
    # Files under /etc are conffiles, which an upgrade does not overwrite.
    for file in $(contents "$package" | grep -E '^etc/.*[^/]$' || true); do
        control "$package" conffiles | grep -qx "/$file" ||
            fail "/$file is not a conffile of $package"
    done
done
control librlx420-1 triggers | grep -qx "activate-noawait ldconfig" ||
    fail "librlx420-1 does not run ldconfig by trigger"
control python3-rlx420 postinst | grep -q "py3compile -p python3-rlx420" ||
    fail "python3-rlx420 is not byte-compiled when installed"
# The service's user is made when the package is configured, and its socket is enabled.
control rlx420d postinst | grep -q "systemd-sysusers.*rlx420d.conf" ||
    fail "rlx420d does not make its system user when installed"
control rlx420d postinst | grep -q "rlx420d.socket" || fail "rlx420d does not enable its socket"
# One way in: the socket is enabled and started, and it alone starts the service.
control rlx420d postinst | grep "deb-systemd-invoke" | grep -q "rlx420d.service" &&
    fail "rlx420d's postinst starts the service itself, beside its socket"
# The settings may hold the bearer token: not for every user to read.
mode=$(dpkg-deb -c "$(deb_file rlx420d)" | awk '$6 == "./etc/rlx420/rlx420d.conf" { print $1 }')
[ "$mode" = "-rw-r-----" ] || fail "/etc/rlx420/rlx420d.conf is packaged $mode, not -rw-r-----"
control rlx420d postinst | grep -q "chgrp _rlx420d /etc/rlx420/rlx420d.conf" ||
    fail "rlx420d does not give its settings to the service's group"
control python3-rlx420 prerm | grep -q "py3clean -p python3-rlx420" ||
    fail "python3-rlx420 does not remove its byte code"

# The library exports its API and nothing else, and the symbols file lists exactly that.
root="$STAGE/packages/contents"
rm -rf "$root"
for package in $PACKAGES; do dpkg-deb -x "$(deb_file "$package")" "$root"; done
exported=$(nm -D --defined-only "$root/$lib/librlx420.so.$VERSION" | awk '{ print $3 }' | sort)
outside=$(printf '%s\n' "$exported" |
    grep -Ev '^(IO_[A-Za-z0-9]+|BmpToJpeg|Dpi600To300|fnKestrel|nKestrel|_ZN8CKestrel.*)$' || true)
[ -z "$outside" ] || fail "librlx420 exports more than its API: $outside"
listed=$(control librlx420-1 symbols | sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' | sort)
[ "$exported" = "$listed" ] || fail "the symbols file does not list the exports:
$(printf '%s\n' "$exported" >"$root.exported"; printf '%s\n' "$listed" | diff "$root.exported" - || true)"

grep -qx "prefix=/usr" "$root/$lib/pkgconfig/rlx420.pc" ||
    fail "rlx420.pc in the package does not name /usr"
leaks=$(grep -rlF -e "$RLX420_BUILD_DIR" -e "$RLX420_SOURCE_DIR" "$root" || true)
[ -z "$leaks" ] || fail "packaged files name the build or source tree: $leaks"
echo "packages: $arch, $multiarch; checked"
