#!/bin/sh
# Builds the library and the tool, then runs the tool's demo on the built-in virtual unit.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRLX420_BUILD_TESTS=OFF \
      -DRLX420_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target rlx420_cli
RLX420_UNIT=sim ./build/bin/rlx420 demo
