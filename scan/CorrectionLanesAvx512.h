// CorrectionLanesAvx512.h: the correction of 32 positions in 16-bit lanes, shared by AVX-512 code.
#pragma once

#include <immintrin.h>

#include "calib/CorrectPixel.h"

namespace rlx::detail {

/// The arithmetic of the baseline path (see correctLanes there), 32 lanes at a time: the
/// product (raw - offset) * gain needs up to 25 bits, so it is formed as low and high halves;
/// a negative difference is clamped to 0 first (it ends at 20 either way), a non-zero high
/// half means the value is 256 or more (240).
__attribute__((target("avx512f,avx512bw"))) inline __m512i correctLanes512(__m512i raw,
                                                                           __m512i offset,
                                                                           __m512i gain) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i difference = _mm512_max_epi16(_mm512_sub_epi16(raw, offset), zero);
    const __m512i productLow = _mm512_mullo_epi16(difference, gain);
    const __m512i productHigh = _mm512_mulhi_epu16(difference, gain);
    __m512i value = _mm512_srli_epi16(productLow, 8);
    value = _mm512_min_epi16(value, _mm512_set1_epi16(kCorrectedMax));
    value = _mm512_max_epi16(value, _mm512_set1_epi16(kCorrectedMin));
    const __mmask32 overflow = _mm512_cmpneq_epi16_mask(productHigh, zero);
    return _mm512_mask_mov_epi16(value, overflow, _mm512_set1_epi16(kCorrectedMax));
}

/// Thirty-two line positions from \p raw corrected with their table entries, in 16-bit lanes.
__attribute__((target("avx512f,avx512bw"))) inline __m512i correct32(const std::uint8_t *raw,
                                                                     const std::int8_t *offset,
                                                                     const std::uint16_t *gain) {
    return correctLanes512(
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(raw))),
        _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(offset))),
        _mm512_loadu_si512(gain));
}

/// The same thirty-two positions for a table whose gains are all below 2^(8 + \p shift), shift
/// at most 7: the difference shifted up and the gain shifted down by the rest of 8 bits are
/// both within 16 bits, so the high half of their product is the exact value and the
/// product's overflow test falls away (see PlaneCorrection).
__attribute__((target("avx512f,avx512bw"))) inline __m512i correct32Scaled(
    const std::uint8_t *raw, const std::int8_t *offset, const std::uint16_t *gain, int shift) {
    const __m512i difference = _mm512_max_epi16(
        _mm512_sub_epi16(
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(raw))),
            _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(offset)))),
        _mm512_setzero_si512());
    const __m512i value = _mm512_mulhi_epu16(
        _mm512_sll_epi16(difference, _mm_cvtsi32_si128(shift)),
        _mm512_sll_epi16(_mm512_loadu_si512(gain), _mm_cvtsi32_si128(8 - shift)));
    return _mm512_max_epu16(_mm512_min_epu16(value, _mm512_set1_epi16(kCorrectedMax)),
                            _mm512_set1_epi16(kCorrectedMin));
}

}  // namespace rlx::detail
