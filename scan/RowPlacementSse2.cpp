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
/// Sixteen up and sixteen down pixels of a plane as they lie in the line.
struct AsStored {
    SplitBlock operator()(const std::uint8_t *plane, std::size_t, int first) const {
        const std::uint8_t *at = plane + 2 * first;
        const __m128i a = evenWordsLow(load(at));
        const __m128i b = evenWordsLow(load(at + 16));
        return {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)};
    }
};

/// The same pixels corrected in registers on their way to the rows. Narrowing the even words of
/// the two halves gives the even pixels of both sides, up pixel then down pixel, and the odd
/// words the odd ones, so each side is one mask or shift of each away.
struct EvenOddCorrected {
    const EvenOddTables &tables;
    SplitBlock operator()(const std::uint8_t *plane, std::size_t planeIndex, int first) const {
        const auto words = [&](std::size_t pair) {
            return correctEvenOddWords16(plane + 2 * pair, tables.offset[0] + pair,
                                         tables.offset[1] + pair, tables.gain[planeIndex][0] + pair,
                                         tables.gain[planeIndex][1] + pair);
        };
        const auto pair = static_cast<std::size_t>(first);
        const EvenOddWords a = words(pair), b = words(pair + 8);
        const __m128i even = clampCorrectedBytes(_mm_packus_epi16(a.even, b.even));
        const __m128i odd = clampCorrectedBytes(_mm_packus_epi16(a.odd, b.odd));
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        return {_mm_or_si128(_mm_and_si128(even, lowBytes), _mm_slli_epi16(odd, 8)),
                _mm_or_si128(_mm_srli_epi16(even, 8), _mm_andnot_si128(lowBytes, odd))};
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

/// Four pixels held as dwords (c0, c1, c2, 0) as two runs of six row bytes: pixels 0 and 1 in
/// the low bytes of the low half, 2 and 3 in the high half (the rest zero).
inline __m128i pairPixels(__m128i pixels) {
    const __m128i lowPixel = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i highPixel = _mm_set1_epi64x(0x0000FFFFFF000000);
    return _mm_or_si128(_mm_and_si128(pixels, lowPixel),
                        _mm_and_si128(_mm_srli_epi64(pixels, 8), highPixel));
}

/// Four pixels packed into their 12 row bytes, in the low 12 bytes of the result.
inline __m128i packPixels(__m128i pixels) {
    const __m128i pairs = pairPixels(pixels);
    return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

inline void storeLow8(std::uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

/// Sixteen pixels of components (c0, c1, c2) as dwords (c0, c1, c2, 0), four to a vector, in
/// row order: reversed when the row is mirrored.
struct ColourQuads {
    __m128i quad[4];
};
inline ColourQuads colourQuads(bool mirrored, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low01 = _mm_unpacklo_epi8(c0, c1), high01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i low2 = _mm_unpacklo_epi8(c2, zero), high2 = _mm_unpackhi_epi8(c2, zero);
    ColourQuads quads{{_mm_unpacklo_epi16(low01, low2), _mm_unpackhi_epi16(low01, low2),
                       _mm_unpacklo_epi16(high01, high2), _mm_unpackhi_epi16(high01, high2)}};
    if (mirrored) {
        // Whole pixels are dwords here, so one shuffle reverses four of them.
        const ColourQuads forward = quads;
        for (std::size_t q = 0; q < 4; ++q)
            quads.quad[q] = _mm_shuffle_epi32(forward.quad[3 - q], _MM_SHUFFLE(0, 1, 2, 3));
    }
    return quads;
}

/// Sixteen pixels into exactly their 48 row bytes at \p out.
inline void storeColour(std::uint8_t *out, const ColourQuads &quads) {
    const __m128i p0 = packPixels(quads.quad[0]), p1 = packPixels(quads.quad[1]);
    const __m128i p2 = packPixels(quads.quad[2]), p3 = packPixels(quads.quad[3]);
    store(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    store(out + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    store(out + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

/// Sixteen pixels as eight 8-byte stores of six row bytes each, cheaper than assembling whole
/// vectors. Each store also writes two zero bytes past its six, on the side of the row still
/// to be written: after them in a row filled forwards, before them (stores going backwards) in a
/// mirrored one, which is filled from its end. The next store, or the next block, writes over
/// them; only a row's last block must not spill, and it takes storeColour.
inline void storeColourSpilling(std::uint8_t *out, bool mirrored, const ColourQuads &quads) {
    for (std::size_t step = 0; step < 4; ++step) {
        const std::size_t q = mirrored ? 3 - step : step;
        const __m128i pairs = pairPixels(quads.quad[q]);
        std::uint8_t *at = out + 12 * q;
        if (mirrored) {
            const __m128i shifted = _mm_slli_epi64(pairs, 16);
            storeLow8(at + 4, _mm_unpackhi_epi64(shifted, shifted));
            storeLow8(at - 2, shifted);
        } else {
            storeLow8(at, pairs);
            storeLow8(at + 6, _mm_unpackhi_epi64(pairs, pairs));
        }
    }
}

/// Sixteen pixels of components (c0, c1, c2) into the 48 row bytes at \p out.
inline void storeColourBlock(std::uint8_t *out, bool mirrored, bool last, __m128i c0, __m128i c1,
                             __m128i c2) {
    const ColourQuads quads = colourQuads(mirrored, c0, c1, c2);
    if (last)
        storeColour(out, quads);
    else
        storeColourSpilling(out, mirrored, quads);
}

template <typename Source>
void placeGray(const Source &source, const std::uint8_t *line, RowLayout layout,
               std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int first = 0; first >= 0; first = nextBlockStart(first, kBlockPixels)) {
        const SplitBlock pixels = source(line, 0, first);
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
        const SplitBlock p0 = source(line, 0, first);
        const SplitBlock p1 = source(line + kPlaneBytes, 1, first);
        const SplitBlock p2 = source(line + 2 * kPlaneBytes, 2, first);
        const bool last = nextBlockStart(first, kBlockPixels) < 0;
        storeColourBlock(upRow + 3 * rowStart(first, layout.upMirrored), layout.upMirrored, last,
                         p0.up, p1.up, p2.up);
        storeColourBlock(downRow + 3 * rowStart(first, layout.downMirrored), layout.downMirrored,
                         last, p2.down, p1.down, p0.down);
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
