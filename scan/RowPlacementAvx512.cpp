// RowPlacementAvx512.cpp: side split, assembly and mirroring 64 pixels at a time.
#include <immintrin.h>

#include <array>
#include <cstddef>

#include "scan/LineGeometry.h"
#include "scan/RowPlacement.h"

namespace rlx::detail {

namespace {
using Index = std::array<std::uint8_t, 64>;
constexpr int kBlockPixels = 64;
constexpr int kWholeBlocks = static_cast<int>(kSidePixels) / kBlockPixels;  // 20, 8 pixels left
constexpr int kMirrorBase = static_cast<int>(kSidePixels) - kBlockPixels;

/// From the 128 plane bytes of 64 pixel pairs, one side's 64 pixels, in unit order or reversed:
/// mirroring costs nothing once it is part of the gather.
constexpr Index splitIndex(bool down, bool reversed) {
    Index index{};
    for (std::size_t p = 0; p < 64; ++p) {
        const std::size_t pixel = reversed ? 63 - p : p;
        index[p] = static_cast<std::uint8_t>(down ? downPosition(pixel) : upPosition(pixel));
    }
    return index;
}
constexpr Index kSplit[2][2] = {{splitIndex(false, false), splitIndex(false, true)},
                                {splitIndex(true, false), splitIndex(true, true)}};

/// Output vector \p block of 64 three-byte pixels: which pixel each byte takes from the first
/// two component vectors (the second selected by bit 6), and from the third.
constexpr Index firstTwoIndex(std::size_t block) {
    Index index{};
    for (std::size_t t = 0; t < 64; ++t) {
        const std::size_t at = 64 * block + t;
        index[t] = static_cast<std::uint8_t>(at / 3 + (at % 3 == 1 ? 64 : 0));
    }
    return index;
}
constexpr Index thirdIndex(std::size_t block) {
    Index index{};
    for (std::size_t t = 0; t < 64; ++t) index[t] = static_cast<std::uint8_t>((64 * block + t) / 3);
    return index;
}
constexpr std::uint64_t thirdMask(std::size_t block) {
    std::uint64_t mask = 0;
    for (std::size_t t = 0; t < 64; ++t)
        if ((64 * block + t) % 3 == 2) mask |= std::uint64_t{1} << t;
    return mask;
}
constexpr Index kFirstTwo[3] = {firstTwoIndex(0), firstTwoIndex(1), firstTwoIndex(2)};
constexpr Index kThird[3] = {thirdIndex(0), thirdIndex(1), thirdIndex(2)};
constexpr std::uint64_t kThirdMask[3] = {thirdMask(0), thirdMask(1), thirdMask(2)};

#define RLX_TARGET_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

RLX_TARGET_VBMI inline __m512i load(const std::uint8_t *p) {
    return _mm512_loadu_si512(p);
}
RLX_TARGET_VBMI inline __m512i load(const Index &index) {
    return _mm512_loadu_si512(index.data());
}

/// One side's 64 pixels of block \p block of a plane.
RLX_TARGET_VBMI inline __m512i gather(const std::uint8_t *plane, int block, bool down,
                                      bool reversed) {
    const std::uint8_t *at = plane + 2 * kBlockPixels * block;
    return _mm512_permutex2var_epi8(load(at), load(kSplit[down][reversed]), load(at + 64));
}

inline std::size_t rowStart(int block, bool mirrored) {
    return static_cast<std::size_t>(mirrored ? kMirrorBase - kBlockPixels * block
                                             : kBlockPixels * block);
}

RLX_TARGET_VBMI inline void storeColour(std::uint8_t *out, __m512i first, __m512i second,
                                        __m512i third) {
    for (std::size_t b = 0; b < 3; ++b) {
        const __m512i two = _mm512_permutex2var_epi8(first, load(kFirstTwo[b]), second);
        _mm512_storeu_si512(
            out + 64 * b, _mm512_mask_permutexvar_epi8(two, kThirdMask[b], load(kThird[b]), third));
    }
}
}  // namespace

bool placementVbmiSupported() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

RLX_TARGET_VBMI void placeGrayLineAvx512(const std::uint8_t *line, RowLayout layout,
                                         std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int block = 0; block < kWholeBlocks; ++block) {
        _mm512_storeu_si512(upRow + rowStart(block, layout.upMirrored),
                            gather(line, block, false, layout.upMirrored));
        _mm512_storeu_si512(downRow + rowStart(block, layout.downMirrored),
                            gather(line, block, true, layout.downMirrored));
    }
    placeGrayPixels(line, layout, kWholeBlocks * kBlockPixels, upRow, downRow);
}

RLX_TARGET_VBMI void placeColourLineAvx512(const std::uint8_t *line, RowLayout layout,
                                           std::uint8_t *upRow, std::uint8_t *downRow) {
    const std::uint8_t *p0 = line, *p1 = line + kPlaneBytes, *p2 = line + 2 * kPlaneBytes;
    for (int block = 0; block < kWholeBlocks; ++block) {
        const bool upRev = layout.upMirrored, downRev = layout.downMirrored;
        storeColour(upRow + 3 * rowStart(block, upRev), gather(p0, block, false, upRev),
                    gather(p1, block, false, upRev), gather(p2, block, false, upRev));
        storeColour(downRow + 3 * rowStart(block, downRev), gather(p2, block, true, downRev),
                    gather(p1, block, true, downRev), gather(p0, block, true, downRev));
    }
    placeColourPixels(line, layout, kWholeBlocks * kBlockPixels, upRow, downRow);
}

#undef RLX_TARGET_VBMI

}  // namespace rlx::detail
