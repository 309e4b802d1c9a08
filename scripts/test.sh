#!/bin/sh
# Builds and runs the whole test suite twice: a normal build, then under ASan and UBSan; then the
# threaded tests under TSan, the fuzzers, and last the 32-bit Windows DLL's tests under Wine.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
# Formatting first: it takes a second and needs no build.
./scripts/format.sh --check
JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRLX420_BUILD_TESTS=ON \
      -DRLX420_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRLX420_SANITIZE=ON -DRLX420_BUILD_TESTS=ON \
      -DRLX420_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$JOBS" --timeout 600
# The card session's threaded tests (a scan on one thread, its cancel on another or from a
# signal handler), the paced virtual unit's pile (which draws its cards on threads of its own),
# a card swapped at its slot, and the tool ending while the paced unit draws the next card
# again under ThreadSanitizer; a paced scan in this process is too slow under it for the unit's
# time limits, but the tool's own process keeps up.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRLX420_TSAN=ON -DRLX420_BUILD_TESTS=ON \
      -DRLX420_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target rlx420_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    timeout 900 build-tsan/bin/rlx420_tests --gtest_filter='SessionTest.*Cancel*:SessionTest.Threaded*:PacedPileTest.*:SessionTest.ACardSwapped*:SessionPacedSwap.*:ToolOnPacedUnit.*'
./scripts/fuzz.sh 60
# The Windows DLL against the normal build's library and served unit (scripts/win32.sh).
JOBS=$JOBS ./scripts/win32.sh --test --zip
