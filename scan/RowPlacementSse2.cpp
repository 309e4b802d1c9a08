// RowPlacementSse2.cpp: side split, colour assembly and mirroring sixteen pixels at a time with
// the x86-64 baseline alone (no byte shuffle): bytes are moved by masks, shifts and unpacks.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "scan/EvenOddCorrection.h"
#include "scan/LineGeometry.h"
#include "scan/LinePipeline.h"
#include "scan/RowPlacement.h"

namespace rlx::detail {

namespace {
constexpr int kBlockPixels = 16;
constexpr int kMirrorBase = static_cast<int>(kSidePixels) - kBlockPixels;

inline __m128i load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store(std::uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
inline void storeLow8(std::uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

/// The 32 plane bytes of sixteen pixel pairs, sorted by parity: word j of \p even holds up pixel
/// 2j (low byte) and down pixel 2j (high byte), word j of \p odd the pixels 2j + 1. Each side's
/// bytes are then one mask or shift away, and a side's pixels come in pairs for free.
struct ParityBytes {
    __m128i even, odd;
};

/// The pixels as they lie in the line: each group of four is up 2j, up 2j + 1, down 2j,
/// down 2j + 1, so the even bytes of the line are the even pixels.
struct AsStored {
    ParityBytes operator()(const std::uint8_t *plane, std::size_t, int first) const {
        const std::uint8_t *at = plane + 2 * first;
        const __m128i a = load(at), b = load(at + 16);
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        return {_mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)),
                _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8))};
    }
};

/// The same pixels corrected in registers on their way to the rows: the corrected even words of
/// the two halves narrow straight to the even pixels, the odd words to the odd ones.
struct EvenOddCorrected {
    const EvenOddTables &tables;
    ParityBytes operator()(const std::uint8_t *plane, std::size_t planeIndex, int first) const {
        const auto words = [&](std::size_t pair) {
            return correctEvenOddWords16(plane + 2 * pair, tables, planeIndex, pair);
        };
        const auto pair = static_cast<std::size_t>(first);
        const EvenOddWords a = words(pair), b = words(pair + 8);
        return {clampCorrectedBytes(_mm_packus_epi16(a.even, b.even)),
                clampCorrectedBytes(_mm_packus_epi16(a.odd, b.odd))};
    }
};

/// One side's byte of each word: the up side's is the low byte, the down side's the high one.
/// \p word(first, second) makes words of first's byte, then second's.
struct SideBytes {
    bool down;
    __m128i word(__m128i first, __m128i second) const {
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        if (down) return _mm_or_si128(_mm_srli_epi16(first, 8), _mm_andnot_si128(lowBytes, second));
        return _mm_or_si128(_mm_and_si128(first, lowBytes), _mm_slli_epi16(second, 8));
    }
};

inline __m128i reverseBytes(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)),
                            _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

inline int rowStart(int first, bool mirrored) {
    return mirrored ? kMirrorBase - first : first;
}

/// Sixteen gray pixels of one side into their row.
inline void storeGray(std::uint8_t *row, int first, bool mirrored, SideBytes side,
                      ParityBytes pixels) {
    const __m128i inOrder = side.word(pixels.even, pixels.odd);
    store(row + rowStart(first, mirrored), mirrored ? reverseBytes(inOrder) : inOrder);
}

/// Sixteen colour pixels of one side (components \p c in row order) as eight runs of six row
/// bytes, one per pixel pair, each written by an 8-byte store. The two bytes a store writes past
/// its run fall on the side of the row still to be written: after it in a row filled forwards,
/// before it (stores going backwards) in a mirrored one, which is filled from its end. The next
/// store, or the next block, writes over them; a row's last block, which must not spill, is
/// assembled aside and copied.
__attribute__((always_inline)) inline void storeColourPairs(std::uint8_t *out, bool mirrored,
                                                            SideBytes side,
                                                            const ParityBytes (&c)[kColourPlanes]) {
    // A row pair is (first, second) pixel: the even then the odd one, or the other way mirrored.
    const auto first = [&](std::size_t k) { return mirrored ? c[k].odd : c[k].even; };
    const auto second = [&](std::size_t k) { return mirrored ? c[k].even : c[k].odd; };
    const __m128i a = side.word(first(0), first(1));     // first.c0, first.c1
    const __m128i b = side.word(first(2), second(0));    // first.c2, second.c0
    const __m128i cc = side.word(second(1), second(2));  // second.c1, second.c2
    const __m128i zero = _mm_setzero_si128();
    // Dwords a b | c 0 give each pair's six bytes then two zero bytes; 0 a | b c give the zero
    // bytes first, for stores that go backwards.
    const __m128i lowA = mirrored ? _mm_unpacklo_epi16(zero, a) : _mm_unpacklo_epi16(a, b);
    const __m128i highA = mirrored ? _mm_unpackhi_epi16(zero, a) : _mm_unpackhi_epi16(a, b);
    const __m128i lowB = mirrored ? _mm_unpacklo_epi16(b, cc) : _mm_unpacklo_epi16(cc, zero);
    const __m128i highB = mirrored ? _mm_unpackhi_epi16(b, cc) : _mm_unpackhi_epi16(cc, zero);
    const __m128i pairs[4] = {_mm_unpacklo_epi32(lowA, lowB), _mm_unpackhi_epi32(lowA, lowB),
                              _mm_unpacklo_epi32(highA, highB), _mm_unpackhi_epi32(highA, highB)};
    for (std::size_t q = 0; q < 4; ++q) {
        const __m128i upper = _mm_unpackhi_epi64(pairs[q], pairs[q]);
        const std::size_t j = 2 * q;  // unit pixel pairs j and j + 1
        if (mirrored) {
            storeLow8(out + 40 - 6 * j, pairs[q]);
            storeLow8(out + 34 - 6 * j, upper);
        } else {
            storeLow8(out + 6 * j, pairs[q]);
            storeLow8(out + 6 * j + 6, upper);
        }
    }
}

inline void storeColour(std::uint8_t *row, int first, bool mirrored, bool last, SideBytes side,
                        const ParityBytes (&c)[kColourPlanes]) {
    constexpr std::size_t kBlockBytes = 3 * kBlockPixels;
    std::uint8_t *out = row + 3 * rowStart(first, mirrored);
    if (!last) {
        storeColourPairs(out, mirrored, side, c);
        return;
    }
    std::uint8_t aside[kBlockBytes + 16];
    storeColourPairs(aside + 8, mirrored, side, c);
    std::memcpy(out, aside + 8, kBlockBytes);
}

template <typename Source>
void placeGray(const Source &source, const std::uint8_t *line, RowLayout layout,
               std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const ParityBytes pixels = source(line, 0, first);
        storeGray(upRow, first, layout.upMirrored, SideBytes{false}, pixels);
        storeGray(downRow, first, layout.downMirrored, SideBytes{true}, pixels);
    }
}

template <typename Source>
void placeColour(const Source &source, const std::uint8_t *line, RowLayout layout,
                 std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const ParityBytes p0 = source(line, 0, first);
        const ParityBytes p1 = source(line + kPlaneBytes, 1, first);
        const ParityBytes p2 = source(line + 2 * kPlaneBytes, 2, first);
        const bool last = nextBlockStart(first, kBlockPixels) < 0;
        // Up pixels are (plane 0, 1, 2), down pixels (plane 2, 1, 0).
        const ParityBytes up[kColourPlanes] = {p0, p1, p2};
        const ParityBytes down[kColourPlanes] = {p2, p1, p0};
        storeColour(upRow, first, layout.upMirrored, last, SideBytes{false}, up);
        storeColour(downRow, first, layout.downMirrored, last, SideBytes{true}, down);
    }
}
}  // namespace

void placeGrayLineSse2(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                       std::uint8_t *downRow) {
    placeGray(AsStored{}, line, layout, upRow, downRow);
}

void placeColourLineSse2(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                         std::uint8_t *downRow) {
    placeColour(AsStored{}, line, layout, upRow, downRow);
}

void correctAndPlaceLineSse2(const std::uint8_t *line, bool colour, const EvenOddTables &tables,
                             RowLayout layout, std::uint8_t *upRow, std::uint8_t *downRow) {
    if (colour)
        placeColour(EvenOddCorrected{tables}, line, layout, upRow, downRow);
    else
        placeGray(EvenOddCorrected{tables}, line, layout, upRow, downRow);
}

}  // namespace rlx::detail
