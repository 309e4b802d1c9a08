// EvenOddCorrection.h: the correction as one signed multiply per byte, with the tables split
// into even and odd line positions so that a vector of raw bytes meets its entries unshuffled.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "calib/CorrectPixel.h"
#include "scan/LineGeometry.h"

namespace rlx::detail {

/// Even/odd position pairs of a line or plane.
inline constexpr std::size_t kPositionPairs = kPlaneBytes / 2;

/// \brief A retrieval's tables split by position parity: entry k of [0] belongs to line position
/// 2k, of [1] to 2k + 1, so the even (odd) bytes of a run of positions, each widened to a 16-bit
/// lane, meet a plain run of entries.
///
/// Offsets are held as offset << 6 and gains as gain << 2. A lane holding raw << 6 less its
/// offset holds (raw - offset) << 6, within -8128..24512; a gain below 8192 shifted by 2 stays
/// below 32768. The high half of their signed product is then floor((raw - offset) * gain / 256)
/// exactly: the formula for a positive difference, and at most 0 (so 20 once clamped) for any
/// other. Tables with a larger gain cannot be held this way.
struct EvenOddTables {
    static constexpr int kDifferenceShift = 6;
    static constexpr int kGainShift = 2;
    static constexpr std::uint32_t kGainLimit = 1u << (15 - kGainShift);

    alignas(64) std::int16_t offset[2][kPositionPairs];
    alignas(64) std::int16_t gain[kColourPlanes][2][kPositionPairs];

    /// \brief Fills the tables from \p offsets and the \p planes gain tables. \return false,
    /// leaving them unfilled, when a gain is kGainLimit or more.
    bool fill(const std::int8_t *offsets, const std::uint16_t *const *gains, std::size_t planes);
};

/// Low bytes of each word of a vector moved to bits 6..13: the even positions as
/// raw << kDifferenceShift. The odd positions are the high bytes shifted down by 2 and masked.
inline constexpr std::int16_t kWidenedByteMask = 0xFF << EvenOddTables::kDifferenceShift;

/// The words of sixteen positions from an even one, \p raw, before clamping: the eight even
/// positions in \p even, the odd ones in \p odd. Baseline instructions only; \p pair is the
/// first position's pair, \p plane the gain table's plane.
struct EvenOddWords {
    __m128i even, odd;
};
inline EvenOddWords correctEvenOddWords16(const std::uint8_t *raw, const EvenOddTables &tables,
                                          std::size_t plane, std::size_t pair) {
    const auto at = [pair](const std::int16_t *table) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + pair));
    };
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw));
    const __m128i mask = _mm_set1_epi16(kWidenedByteMask);
    const __m128i even =
        _mm_and_si128(_mm_slli_epi16(bytes, EvenOddTables::kDifferenceShift), mask);
    const __m128i odd =
        _mm_and_si128(_mm_srli_epi16(bytes, 8 - EvenOddTables::kDifferenceShift), mask);
    return {_mm_mulhi_epi16(_mm_sub_epi16(even, at(tables.offset[0])), at(tables.gain[plane][0])),
            _mm_mulhi_epi16(_mm_sub_epi16(odd, at(tables.offset[1])), at(tables.gain[plane][1]))};
}

/// Bytes narrowed by packus (0..255) brought within the corrected bounds.
inline __m128i clampCorrectedBytes(__m128i bytes) {
    return _mm_max_epu8(_mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(kCorrectedMax))),
                        _mm_set1_epi8(kCorrectedMin));
}

/// The same sixteen positions with SSSE3, narrowed by packus: the eight even positions, then the
/// eight odd ones (see correctEvenOddPacked64).
__attribute__((target("ssse3"))) inline __m128i correctEvenOddPacked16(const std::uint8_t *raw,
                                                                       const EvenOddTables &tables,
                                                                       std::size_t plane,
                                                                       std::size_t pair) {
    const auto at = [pair](const std::int16_t *table) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + pair));
    };
    constexpr int kScale = 1 << EvenOddTables::kDifferenceShift;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw));
    const __m128i even = _mm_maddubs_epi16(bytes, _mm_set1_epi16(kScale));
    const __m128i odd = _mm_maddubs_epi16(bytes, _mm_set1_epi16(kScale << 8));
    const __m128i low =
        _mm_mulhi_epi16(_mm_sub_epi16(even, at(tables.offset[0])), at(tables.gain[plane][0]));
    const __m128i high =
        _mm_mulhi_epi16(_mm_sub_epi16(odd, at(tables.offset[1])), at(tables.gain[plane][1]));
    return clampCorrectedBytes(_mm_packus_epi16(low, high));
}

/// Sixty-four positions from an even one corrected with AVX-512BW, narrowed by packus: each
/// 128-bit lane holds its eight even positions, then its eight odd ones. A multiply of the raw
/// bytes by 64 and 0 (or 0 and 64) widens and shifts each parity in one step, and the unsigned
/// saturation of the narrowing leaves only the bounds 20 and 240 to apply, once per byte.
__attribute__((target("avx512f,avx512bw"))) inline __m512i correctEvenOddPacked64(
    const std::uint8_t *raw, const EvenOddTables &tables, std::size_t plane, std::size_t pair) {
    // A lambda does not take the function's target, so it only finds the entries.
    const auto at = [pair](const std::int16_t *table) { return table + pair; };
    constexpr int kScale = 1 << EvenOddTables::kDifferenceShift;
    const __m512i bytes = _mm512_loadu_si512(raw);
    const __m512i even = _mm512_maddubs_epi16(bytes, _mm512_set1_epi16(kScale));
    const __m512i odd = _mm512_maddubs_epi16(bytes, _mm512_set1_epi16(kScale << 8));
    const __m512i low =
        _mm512_mulhi_epi16(_mm512_sub_epi16(even, _mm512_loadu_si512(at(tables.offset[0]))),
                           _mm512_loadu_si512(at(tables.gain[plane][0])));
    const __m512i high =
        _mm512_mulhi_epi16(_mm512_sub_epi16(odd, _mm512_loadu_si512(at(tables.offset[1]))),
                           _mm512_loadu_si512(at(tables.gain[plane][1])));
    return _mm512_max_epu8(_mm512_min_epu8(_mm512_packus_epi16(low, high),
                                           _mm512_set1_epi8(static_cast<char>(kCorrectedMax))),
                           _mm512_set1_epi8(kCorrectedMin));
}

}  // namespace rlx::detail
