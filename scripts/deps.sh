#!/bin/sh
# Installs the Debian packages the build, the tests and the tool need (skipped when present).
set -e
PACKAGES="build-essential cmake ninja-build pkg-config libusb-1.0-0-dev libjpeg62-turbo-dev \
libpng-dev libsane-dev sane-utils libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev umockdev libumockdev-dev \
dpkg-dev file python3 python3-numpy python3-pytest python3-pytest-forked python3-pil \
nlohmann-json3-dev clang libclang-rt-14-dev doxygen \
debhelper dh-python libjpeg-dev lintian \
libfreetype-dev libzxing-dev fonts-dejavu-core fonts-ocr-b"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
