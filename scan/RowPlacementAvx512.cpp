// RowPlacementAvx512.cpp: side split, assembly and mirroring 64 pixels at a time, optionally
// correcting the bytes on their way from the line to the rows.
#include <immintrin.h>

#include <array>
#include <cstddef>

#include "scan/CorrectionLanesAvx512.h"
#include "scan/EvenOddCorrection.h"
#include "scan/LineGeometry.h"
#include "scan/LinePipeline.h"
#include "scan/RowPlacement.h"

namespace rlx::detail {

namespace {
using Index = std::array<std::uint8_t, 64>;
constexpr int kBlockPixels = 64;
constexpr int kMirrorBase = static_cast<int>(kSidePixels) - kBlockPixels;

/// How the bytes of 64 plane positions lie in a vector. Corrected bytes are narrowed by packus,
/// which interleaves its two word sources per 128-bit lane; the gather indices undo that instead
/// of an extra permute.
enum class ByteOrder {
    Line,        ///< as in the line
    WordHalves,  ///< packus of the words of positions 0..31 and 32..63
    EvenOdd,     ///< packus of the words of the even positions and of the odd ones
};
constexpr std::size_t kOrders = 3;

/// Where plane position \p position (0..127 of a block) lies in the two vectors that carry the
/// block.
constexpr std::uint8_t vectorByte(std::size_t position, ByteOrder order) {
    const std::size_t inVector = position % 64;
    std::size_t at = inVector;
    if (order == ByteOrder::WordHalves) {
        const std::size_t word = inVector % 32;
        at = 16 * (word / 8) + (inVector >= 32 ? 8 : 0) + word % 8;
    } else if (order == ByteOrder::EvenOdd) {
        const std::size_t word = inVector / 2;
        at = 16 * (word / 8) + (inVector % 2 == 1 ? 8 : 0) + word % 8;
    }
    return static_cast<std::uint8_t>(64 * (position / 64) + at);
}

/// From the 128 plane bytes of 64 pixel pairs, one side's 64 pixels, in unit order or reversed:
/// mirroring costs nothing once it is part of the gather.
constexpr Index splitIndex(ByteOrder order, bool down, bool reversed) {
    Index index{};
    for (std::size_t p = 0; p < 64; ++p) {
        const std::size_t pixel = reversed ? 63 - p : p;
        index[p] = vectorByte(down ? downPosition(pixel) : upPosition(pixel), order);
    }
    return index;
}
constexpr auto kSplit = [] {
    std::array<std::array<std::array<Index, 2>, 2>, kOrders> split{};
    for (std::size_t order = 0; order < kOrders; ++order)
        for (std::size_t down = 0; down < 2; ++down)
            for (std::size_t reversed = 0; reversed < 2; ++reversed)
                split[order][down][reversed] =
                    splitIndex(static_cast<ByteOrder>(order), down != 0, reversed != 0);
    return split;
}();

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

RLX_TARGET_VBMI inline __m512i load(const void *p) {
    return _mm512_loadu_si512(p);
}

/// The 128 plane bytes of one block of 64 pixel pairs.
struct PlaneBlock {
    __m512i low, high;
};

/// Plane bytes as they lie in the line: already corrected, or of a mode that is not corrected.
struct AsStored {
    static constexpr ByteOrder kOrder = ByteOrder::Line;
    RLX_TARGET_VBMI PlaneBlock operator()(const std::uint8_t *plane, std::size_t, int first) const {
        const std::uint8_t *at = plane + 2 * first;
        return {load(at), load(at + 64)};
    }
};

/// Plane bytes corrected in registers, so the line is read once and never written back.
struct Corrected {
    static constexpr ByteOrder kOrder = ByteOrder::WordHalves;
    const PlaneCorrection &tables;
    RLX_TARGET_VBMI __m512i correct64(const std::uint8_t *plane, std::size_t planeIndex,
                                      std::size_t at) const {
        const std::int8_t *offset = tables.offset + at;
        const std::uint16_t *gain = tables.gain[planeIndex] + at;
        const int shift = tables.gainShift[planeIndex];
        if (shift < 0)
            return _mm512_packus_epi16(correct32(plane + at, offset, gain),
                                       correct32(plane + at + 32, offset + 32, gain + 32));
        return _mm512_packus_epi16(correct32Scaled(plane + at, offset, gain, shift),
                                   correct32Scaled(plane + at + 32, offset + 32, gain + 32, shift));
    }
    RLX_TARGET_VBMI PlaneBlock operator()(const std::uint8_t *plane, std::size_t planeIndex,
                                          int first) const {
        const auto at = static_cast<std::size_t>(2 * first);
        return {correct64(plane, planeIndex, at), correct64(plane, planeIndex, at + 64)};
    }
};

/// Plane bytes corrected in registers by the single multiply of the split tables.
struct EvenOddCorrected {
    static constexpr ByteOrder kOrder = ByteOrder::EvenOdd;
    const EvenOddTables &tables;
    RLX_TARGET_VBMI PlaneBlock operator()(const std::uint8_t *plane, std::size_t planeIndex,
                                          int first) const {
        const auto pair = static_cast<std::size_t>(first);
        return {correctEvenOddPacked64(plane + 2 * pair, tables, planeIndex, pair),
                correctEvenOddPacked64(plane + 2 * pair + 64, tables, planeIndex, pair + 32)};
    }
};

/// One side's 64 pixels of a block.
RLX_TARGET_VBMI inline __m512i gather(PlaneBlock bytes, ByteOrder order, bool down, bool reversed) {
    return _mm512_permutex2var_epi8(
        bytes.low, load(kSplit[static_cast<std::size_t>(order)][down][reversed].data()),
        bytes.high);
}

inline std::size_t rowStart(int first, bool mirrored) {
    return static_cast<std::size_t>(mirrored ? kMirrorBase - first : first);
}

RLX_TARGET_VBMI inline void storeColour(std::uint8_t *out, __m512i first, __m512i second,
                                        __m512i third) {
    for (std::size_t b = 0; b < 3; ++b) {
        const __m512i two = _mm512_permutex2var_epi8(first, load(kFirstTwo[b].data()), second);
        _mm512_storeu_si512(out + 64 * b, _mm512_mask_permutexvar_epi8(
                                              two, kThirdMask[b], load(kThird[b].data()), third));
    }
}

template <typename Source>
RLX_TARGET_VBMI void placeGray(const Source &source, const std::uint8_t *line, RowLayout layout,
                               std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const PlaneBlock bytes = source(line, 0, first);
        _mm512_storeu_si512(upRow + rowStart(first, layout.upMirrored),
                            gather(bytes, Source::kOrder, false, layout.upMirrored));
        _mm512_storeu_si512(downRow + rowStart(first, layout.downMirrored),
                            gather(bytes, Source::kOrder, true, layout.downMirrored));
    }
}

template <typename Source>
RLX_TARGET_VBMI void placeColour(const Source &source, const std::uint8_t *line, RowLayout layout,
                                 std::uint8_t *upRow, std::uint8_t *downRow) {
    const ByteOrder order = Source::kOrder;
    const bool upRev = layout.upMirrored, downRev = layout.downMirrored;
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const PlaneBlock p0 = source(line, 0, first);
        const PlaneBlock p1 = source(line + kPlaneBytes, 1, first);
        const PlaneBlock p2 = source(line + 2 * kPlaneBytes, 2, first);
        storeColour(upRow + 3 * rowStart(first, upRev), gather(p0, order, false, upRev),
                    gather(p1, order, false, upRev), gather(p2, order, false, upRev));
        storeColour(downRow + 3 * rowStart(first, downRev), gather(p2, order, true, downRev),
                    gather(p1, order, true, downRev), gather(p0, order, true, downRev));
    }
}
template <typename Source>
RLX_TARGET_VBMI void placeLine(const Source &source, const std::uint8_t *line, bool colour,
                               RowLayout layout, std::uint8_t *upRow, std::uint8_t *downRow) {
    if (colour)
        placeColour(source, line, layout, upRow, downRow);
    else
        placeGray(source, line, layout, upRow, downRow);
}
}  // namespace

bool placementVbmiSupported() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

RLX_TARGET_VBMI void placeGrayLineAvx512(const std::uint8_t *line, RowLayout layout,
                                         std::uint8_t *upRow, std::uint8_t *downRow) {
    placeGray(AsStored{}, line, layout, upRow, downRow);
}

RLX_TARGET_VBMI void placeColourLineAvx512(const std::uint8_t *line, RowLayout layout,
                                           std::uint8_t *upRow, std::uint8_t *downRow) {
    placeColour(AsStored{}, line, layout, upRow, downRow);
}

RLX_TARGET_VBMI void correctAndPlaceLineAvx512(const std::uint8_t *line, bool colour,
                                               const PlaneCorrection &tables, RowLayout layout,
                                               std::uint8_t *upRow, std::uint8_t *downRow) {
    if (tables.evenOdd != nullptr)
        placeLine(EvenOddCorrected{*tables.evenOdd}, line, colour, layout, upRow, downRow);
    else
        placeLine(Corrected{tables}, line, colour, layout, upRow, downRow);
}

#undef RLX_TARGET_VBMI

}  // namespace rlx::detail
