#!/bin/sh
# Builds the Debian packages rlx420 and rlx420-dev into build-deb/, configured for /usr.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DRLX420_BUILD_TESTS=OFF -DRLX420_BUILD_BENCH=OFF >/dev/null
cmake --build build-deb -j "$(nproc)"
cd build-deb
cpack -G DEB
ls "$PWD"/*.deb
