// RowPlacementSsse3.cpp: side split, colour assembly and mirroring sixteen pixels at a time.
#include <tmmintrin.h>

#include <array>
#include <cstddef>

#include "scan/EvenOddCorrection.h"
#include "scan/LineGeometry.h"
#include "scan/LinePipeline.h"
#include "scan/RowPlacement.h"

namespace rlx::detail {

namespace {
using Mask = std::array<std::uint8_t, 16>;
constexpr std::uint8_t kZeroLane = 0x80;  // pshufb writes 0 for a mask byte with its top bit set
constexpr int kBlockPixels = 16;
// Row start of the unit's first block in a mirrored row: 1288 - 16 = 1272 with the 1288 pixels of
// a side.
constexpr int kMirrorBase = static_cast<int>(kSidePixels) - kBlockPixels;

/// Of each group of four bytes, the two up pixels to the low half, the two down pixels high.
constexpr Mask kSplit = {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};
/// The same split of bytes corrected by correctEvenOddPacked16 (even positions, then odd).
constexpr Mask kSplitEvenOdd = {0, 8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15};
constexpr Mask kReverse = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

/// Output block \p block (16 of the 48 bytes of 16 three-byte pixels) takes from component
/// vector \p component the pixels whose bytes fall there.
constexpr Mask interleaveMask(int block, int component) {
    Mask mask{};
    for (int t = 0; t < 16; ++t) {
        const int at = 16 * block + t;
        // Pixel 5 shows why three masks per component are needed: its bytes are 15, 16 and 17 of
        // the 48, so block 0 takes its component 0 and block 1 the other two. For each output byte
        // exactly one component has an index and the others write zero.
        mask[static_cast<std::size_t>(t)] =
            at % 3 == component ? static_cast<std::uint8_t>(at / 3) : kZeroLane;
    }
    return mask;
}
constexpr std::array<std::array<Mask, 3>, 3> kInterleave = {{
    {interleaveMask(0, 0), interleaveMask(0, 1), interleaveMask(0, 2)},
    {interleaveMask(1, 0), interleaveMask(1, 1), interleaveMask(1, 2)},
    {interleaveMask(2, 0), interleaveMask(2, 1), interleaveMask(2, 2)},
}};

__attribute__((target("ssse3"))) inline __m128i load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
__attribute__((target("ssse3"))) inline __m128i load(const Mask &mask) {
    return load(mask.data());
}
__attribute__((target("ssse3"))) inline void store(std::uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

/// Sixteen up and sixteen down pixels of one plane, in unit order.
struct SplitBlock {
    __m128i up;
    __m128i down;
};
// Reads the 32 plane bytes of sixteen pixel pairs as two vectors and sorts each by side. The
// source decides whether the bytes are corrected on the way, and its kEvenOddOrder must match the
// byte order it returns, or the mask would mix up and down pixels.
template <typename Source>
__attribute__((target("ssse3"))) inline SplitBlock split(const Source &source,
                                                         const std::uint8_t *plane,
                                                         std::size_t planeIndex, int firstPixel) {
    const __m128i mask = load(Source::kEvenOddOrder ? kSplitEvenOdd : kSplit);
    const auto at = static_cast<std::size_t>(2 * firstPixel);
    // Up pixel 5 is plane byte 9: kSplit takes it from byte 9, kSplitEvenOdd from byte 12, the
    // fifth of the odd positions. Either way it ends in byte 5.
    const __m128i first = _mm_shuffle_epi8(source(plane, planeIndex, at), mask);
    const __m128i second = _mm_shuffle_epi8(source(plane, planeIndex, at + 16), mask);
    // Each shuffled vector holds eight up pixels low and eight down pixels high, so joining equal
    // halves keeps unit order.
    return {_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)};
}

/// Sixteen plane bytes as they lie in the line.
struct AsStored {
    static constexpr bool kEvenOddOrder = false;
    __m128i operator()(const std::uint8_t *plane, std::size_t, std::size_t position) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(plane + position));
    }
};

/// Sixteen plane bytes corrected in registers on their way to the rows.
struct EvenOddCorrected {
    static constexpr bool kEvenOddOrder = true;
    const EvenOddTables &tables;
    // The plane itself stays unchanged, so the pixels shared by the last two blocks are corrected
    // from the same input both times.
    __attribute__((target("ssse3"))) __m128i operator()(const std::uint8_t *plane,
                                                        std::size_t planeIndex,
                                                        std::size_t position) const {
        // The tables are indexed by pair of plane positions, hence the halving; split passes only
        // even positions.
        return correctEvenOddPacked16(plane + position, tables, planeIndex, position / 2);
    }
};

/// Where the block of unit pixels from \p first starts in a row.
inline int rowStart(int first, bool mirrored) {
    // Mirrored blocks run from the row's end to its start: first = 0 gives 1272, first = 1272
    // gives 0.
    return mirrored ? kMirrorBase - first : first;
}

__attribute__((target("ssse3"))) inline void storeGray(std::uint8_t *row, int first, bool mirrored,
                                                       __m128i pixels) {
    // Together with the mirrored block start, this puts unit pixel p at row pixel 1287 - p.
    if (mirrored) pixels = _mm_shuffle_epi8(pixels, load(kReverse));
    store(row + rowStart(first, mirrored), pixels);
}

__attribute__((target("ssse3"))) inline void storeColour(std::uint8_t *row, int firstPixel,
                                                         bool mirrored, __m128i first,
                                                         __m128i second, __m128i third) {
    // Reversal comes before the interleave so that only the pixels change order; reversing
    // finished bytes would also swap the first and third components.
    if (mirrored) {
        const __m128i reverse = load(kReverse);
        first = _mm_shuffle_epi8(first, reverse);
        second = _mm_shuffle_epi8(second, reverse);
        third = _mm_shuffle_epi8(third, reverse);
    }
    std::uint8_t *out = row + 3 * rowStart(firstPixel, mirrored);
    for (std::size_t b = 0; b < 3; ++b) {
        // The masks of one block never claim the same byte, so OR merges the three components
        // without loss.
        const __m128i bytes =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, load(kInterleave[b][0])),
                                      _mm_shuffle_epi8(second, load(kInterleave[b][1]))),
                         _mm_shuffle_epi8(third, load(kInterleave[b][2])));
        // Three stores cover exactly the 48 bytes of the block, so even the block at the row's end
        // writes nothing past it.
        store(out + 16 * b, bytes);
    }
}

template <typename Source>
__attribute__((target("ssse3"))) void placeGray(const Source &source, const std::uint8_t *line,
                                                RowLayout layout, std::uint8_t *upRow,
                                                std::uint8_t *downRow) {
    // Blocks start at 0, 16, ..., 1264 and then 1272, so pixels 1272 to 1279 are written twice.
    // The rows must not overlap the line, which is read again for them.
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const SplitBlock pixels = split(source, line, 0, first);
        storeGray(upRow, first, layout.upMirrored, pixels.up);
        storeGray(downRow, first, layout.downMirrored, pixels.down);
    }
}

template <typename Source>
__attribute__((target("ssse3"))) void placeColour(const Source &source, const std::uint8_t *line,
                                                  RowLayout layout, std::uint8_t *upRow,
                                                  std::uint8_t *downRow) {
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        // Each plane is split once for both sides; the index passed along must name the same plane
        // as the pointer, since it selects the correction tables.
        const SplitBlock p0 = split(source, line, 0, first);
        const SplitBlock p1 = split(source, line + kPlaneBytes, 1, first);
        const SplitBlock p2 = split(source, line + 2 * kPlaneBytes, 2, first);
        storeColour(upRow, first, layout.upMirrored, p0.up, p1.up, p2.up);
        storeColour(downRow, first, layout.downMirrored, p2.down, p1.down, p0.down);
    }
}
}  // namespace

__attribute__((target("ssse3"))) void placeGrayLineSsse3(const std::uint8_t *line, RowLayout layout,
                                                         std::uint8_t *upRow,
                                                         std::uint8_t *downRow) {
    placeGray(AsStored{}, line, layout, upRow, downRow);
}

// Up pixel 661 gets its plain line values here; replaceUpPixel661 needs the finished row.
__attribute__((target("ssse3"))) void placeColourLineSsse3(const std::uint8_t *line,
                                                           RowLayout layout, std::uint8_t *upRow,
                                                           std::uint8_t *downRow) {
    placeColour(AsStored{}, line, layout, upRow, downRow);
}

// Takes the uncorrected line and gives the rows in one pass, leaving the line as it was. The
// processor must support SSSE3, as nothing here checks for it.
__attribute__((target("ssse3"))) void correctAndPlaceLineSsse3(
    const std::uint8_t *line, bool colour, const EvenOddTables &tables, RowLayout layout,
    std::uint8_t *upRow, std::uint8_t *downRow) {
    if (colour)
        placeColour(EvenOddCorrected{tables}, line, layout, upRow, downRow);
    else
        placeGray(EvenOddCorrected{tables}, line, layout, upRow, downRow);
}

}  // namespace rlx::detail
