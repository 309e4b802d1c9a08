#!/bin/sh
# Builds the Debian packages (librlx420-1, librlx420-dev, rlx420, libsane-rlx420,
# python3-rlx420) with dpkg-buildpackage into build-deb/.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./packaging/build-debs.sh build-deb
ls "$PWD"/build-deb/*.deb
