#!/bin/sh
# Builds the libFuzzer targets (clang, ASan+UBSan) into build-fuzz and runs each one for a
# bounded time (seconds, default 60), three at a time, starting from its checked-in seeds. A
# crash, leak, time-out or sanitizer report fails the run; its input is left in
# build-fuzz/findings.
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DRLX420_FUZZ=ON -DRLX420_BUILD_TESTS=OFF \
      -DRLX420_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_unit fuzz_reference_bitmaps \
      fuzz_jpeg_companion fuzz_dpi fuzz_http fuzz_aamva fuzz_mask fuzz_images fuzz_zone
FINDINGS=build-fuzz/findings
rm -rf "$FINDINGS"
mkdir -p "$FINDINGS"

run() {
    # An input is slow only past the time-out: a face enlarged to the largest the reader takes
    # needs seconds under the sanitizers, and is bounded, not hung.
    # New inputs go to a corpus in the build directory; the checked-in seeds stay as they are.
    mkdir -p "build-fuzz/corpus/$1"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/bin/$1" -max_total_time="$SECONDS_EACH" -timeout=30 -report_slow_units=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$FINDINGS/$1-" "build-fuzz/corpus/$1" \
        "fuzz/corpus/$1" >"build-fuzz/$1.log" 2>&1
}

failed=0
for group in "fuzz_unit fuzz_dpi fuzz_aamva" "fuzz_reference_bitmaps fuzz_jpeg_companion fuzz_mask" \
             "fuzz_http fuzz_images fuzz_zone"; do
    pids=""
    for target in $group; do
        run "$target" & pids="$pids $!:$target"
    done
    for entry in $pids; do
        wait "${entry%%:*}" || { failed=1; echo "${entry#*:} stopped with a finding (build-fuzz/${entry#*:}.log)"; }
    done
    for target in $group; do
        echo "$target: $(grep -E '^#[0-9]+' "build-fuzz/$target.log" | tail -n 1)"
    done
done
if [ -n "$(ls -A "$FINDINGS")" ]; then
    echo "fuzzing found inputs that fail: $FINDINGS"
    ls "$FINDINGS"
    exit 1
fi
exit $failed
