// fuzz_dpi.cpp: Dpi600To300 on any sizes and kinds, with source and destination buffers of
// exactly the size the call needs, and the pixels it keeps checked against the plain rule.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "rlx420.h"

namespace {
constexpr std::uint8_t kUntouched = 0xA5;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int width = input.ConsumeIntegralInRange<int>(-8, 700);
    const int height = input.ConsumeIntegralInRange<int>(-8, 40);
    const int kind = input.ConsumeIntegral<int>();

    const int flag = kind & 0xFF;
    const std::size_t pixelBytes = flag == 0 ? 1 : flag == 1 ? 3 : 0;
    const long halfWidth = width / 2, halfHeight = height / 2;
    const long rows = halfHeight - 1, pixels = halfWidth - 1;
    // The caller's guarantee: 2 (h/2 - 1) - 1 source rows and h/2 - 1 destination rows.
    const bool copies = pixelBytes != 0 && rows > 0 && pixels > 0;
    const std::size_t sourceRow = copies ? static_cast<std::size_t>(width) * pixelBytes : 0;
    const std::size_t destinationRow =
        copies ? static_cast<std::size_t>(halfWidth) * pixelBytes : 0;
    const std::size_t sourceBytes =
        copies ? (2 * static_cast<std::size_t>(rows) - 1) * sourceRow : 0;
    const std::size_t destinationBytes =
        copies ? static_cast<std::size_t>(rows) * destinationRow : 0;

    std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[sourceBytes]);
    std::unique_ptr<std::uint8_t[]> destination(new std::uint8_t[destinationBytes]);
    for (std::size_t i = 0; i < sourceBytes; ++i)
        source[i] = input.remaining_bytes() ? input.ConsumeIntegral<std::uint8_t>()
                                            : static_cast<std::uint8_t>(i * 31);
    for (std::size_t i = 0; i < destinationBytes; ++i) destination[i] = kUntouched;

    const int result = Dpi600To300(source.get(), destination.get(), width, height, kind);
    if (result != (pixelBytes != 0 ? 1 : 0)) std::abort();
    if (!copies) return 0;
    for (long r = 0; r < rows; ++r) {
        const std::uint8_t *from = source.get() + 2 * static_cast<std::size_t>(r) * sourceRow;
        const std::uint8_t *to = destination.get() + static_cast<std::size_t>(r) * destinationRow;
        for (long p = 0; p < pixels; ++p)
            for (std::size_t b = 0; b < pixelBytes; ++b)
                if (to[p * pixelBytes + b] != from[2 * p * pixelBytes + b]) std::abort();
        // The last pixel of a gray row is the caller's.
        if (pixelBytes == 1 && to[pixels] != kUntouched) std::abort();
    }
    return 0;
}
