// RowPlacementSse2.cpp: side split, colour assembly and mirroring sixteen pixels at a time with
// the x86-64 baseline alone (no byte shuffle): words and dwords are moved instead of bytes.
#include <emmintrin.h>

#include <cstddef>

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

/// Sixteen up and sixteen down pixels of one plane, in unit order.
struct SplitBlock {
    __m128i up;
    __m128i down;
};
/// Each pair of same-side pixels is one 16-bit word and the sides alternate word by word, so
/// sorting even words before odd ones (within halves, then across) splits the sides.
inline __m128i evenWordsLow(__m128i v) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0)),
                            _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
}
template <typename Source>
inline SplitBlock split(const Source &source, const std::uint8_t *plane, std::size_t planeIndex,
                        int first) {
    const auto at = static_cast<std::size_t>(2 * first);
    const __m128i a = evenWordsLow(source(plane, planeIndex, at));
    const __m128i b = evenWordsLow(source(plane, planeIndex, at + 16));
    return {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)};
}

inline __m128i reverseBytes(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)),
                            _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

inline int rowStart(int first, bool mirrored) {
    return mirrored ? kMirrorBase - first : first;
}

/// Four pixels held as dwords (c0, c1, c2, 0) packed into their 12 row bytes, in the low 12
/// bytes of the result (the rest zero).
inline __m128i packPixels(__m128i pixels) {
    const __m128i lowPixel = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i highPixel = _mm_set1_epi64x(0x0000FFFFFF000000);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(pixels, lowPixel),
                                       _mm_and_si128(_mm_srli_epi64(pixels, 8), highPixel));
    // Six bytes in each half: move the upper six down against the lower ones.
    return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

/// Sixteen pixels of components (c0, c1, c2) into 48 row bytes at \p out, mirrored or not.
inline void storeColour(std::uint8_t *out, bool mirrored, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low01 = _mm_unpacklo_epi8(c0, c1), high01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i low2 = _mm_unpacklo_epi8(c2, zero), high2 = _mm_unpackhi_epi8(c2, zero);
    __m128i quad[4] = {_mm_unpacklo_epi16(low01, low2), _mm_unpackhi_epi16(low01, low2),
                       _mm_unpacklo_epi16(high01, high2), _mm_unpackhi_epi16(high01, high2)};
    if (mirrored) {
        // Whole pixels are dwords here, so one shuffle reverses four of them.
        const __m128i first = quad[0], second = quad[1];
        quad[0] = _mm_shuffle_epi32(quad[3], _MM_SHUFFLE(0, 1, 2, 3));
        quad[1] = _mm_shuffle_epi32(quad[2], _MM_SHUFFLE(0, 1, 2, 3));
        quad[2] = _mm_shuffle_epi32(second, _MM_SHUFFLE(0, 1, 2, 3));
        quad[3] = _mm_shuffle_epi32(first, _MM_SHUFFLE(0, 1, 2, 3));
    }
    const __m128i p0 = packPixels(quad[0]), p1 = packPixels(quad[1]);
    const __m128i p2 = packPixels(quad[2]), p3 = packPixels(quad[3]);
    store(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    store(out + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    store(out + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

/// Sixteen plane bytes as they lie in the line.
struct AsStored {
    __m128i operator()(const std::uint8_t *plane, std::size_t, std::size_t position) const {
        return load(plane + position);
    }
};

template <typename Source>
void placeGray(const Source &source, const std::uint8_t *line, RowLayout layout,
               std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const SplitBlock pixels = split(source, line, 0, first);
        store(upRow + rowStart(first, layout.upMirrored),
              layout.upMirrored ? reverseBytes(pixels.up) : pixels.up);
        store(downRow + rowStart(first, layout.downMirrored),
              layout.downMirrored ? reverseBytes(pixels.down) : pixels.down);
    }
}

template <typename Source>
void placeColour(const Source &source, const std::uint8_t *line, RowLayout layout,
                 std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const SplitBlock p0 = split(source, line, 0, first);
        const SplitBlock p1 = split(source, line + kPlaneBytes, 1, first);
        const SplitBlock p2 = split(source, line + 2 * kPlaneBytes, 2, first);
        storeColour(upRow + 3 * rowStart(first, layout.upMirrored), layout.upMirrored, p0.up, p1.up,
                    p2.up);
        storeColour(downRow + 3 * rowStart(first, layout.downMirrored), layout.downMirrored,
                    p2.down, p1.down, p0.down);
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
        placeColour(EvenOddSource128{tables}, line, layout, upRow, downRow);
    else
        placeGray(EvenOddSource128{tables}, line, layout, upRow, downRow);
}

}  // namespace rlx::detail
