#!/bin/sh
# Installs the Debian packages the build, the tests and the tool need (skipped when present);
# with --windows also the MinGW-w64 cross compiler and Wine (32-bit) of the Windows build.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config libusb-1.0-0-dev libjpeg62-turbo-dev \
libpng-dev libsane-dev sane-utils libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev umockdev libumockdev-dev \
dpkg-dev file python3 python3-numpy python3-pytest python3-pytest-forked python3-pil \
nlohmann-json3-dev clang clang-format libclang-rt-14-dev doxygen \
debhelper dh-python libjpeg-dev lintian \
libfreetype-dev libzxing-dev fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-freefont-ttf fonts-ocr-b fonts-wqy-microhei \
libboost-dev libssl-dev openssl chromium systemd"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
update=""
if [ "${1:-}" = --windows ]; then
    PACKAGES="$PACKAGES g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386"
    # Wine runs 32-bit Windows programs with the i386 libraries.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
        update=yes
    fi
fi
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ] || [ -n "$update" ]; then
    $SUDO apt-get update -qq
    [ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
