// CorrectionKernelAvx.cpp: the AVX2 and AVX-512 correction paths, compiled for those targets only.
#include <immintrin.h>

#include "calib/CorrectPixel.h"
#include "scan/CorrectionKernel.h"
#include "scan/CorrectionLanesAvx512.h"

namespace rlx::detail {

namespace {
// The same arithmetic as the baseline path (see correctLanes there), sixteen lanes at a time.
__attribute__((target("avx2"))) inline __m256i correctLanes256(__m256i raw, __m256i offset,
                                                               __m256i gain) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i difference = _mm256_max_epi16(_mm256_sub_epi16(raw, offset), zero);
    const __m256i productLow = _mm256_mullo_epi16(difference, gain);
    const __m256i productHigh = _mm256_mulhi_epu16(difference, gain);
    // Shifting in zeros leaves 0..255 in each lane, so the signed comparisons below are correct
    // even when the low half had its top bit set.
    __m256i value = _mm256_srli_epi16(productLow, 8);
    value = _mm256_min_epi16(value, _mm256_set1_epi16(kCorrectedMax));
    value = _mm256_max_epi16(value, _mm256_set1_epi16(kCorrectedMin));
    // The low half alone can mislead: difference 128 and gain 520 make 66560, whose low half 1024
    // gives 4, then 20, though the true quotient is 260. The high half of 1 marks the lane for
    // 240.
    const __m256i overflow = _mm256_andnot_si256(_mm256_cmpeq_epi16(productHigh, zero),
                                                 _mm256_set1_epi16(kCorrectedMax));
    return _mm256_max_epi16(value, overflow);
}

// The casts only suit the intrinsics' parameter types; the callers pass the result to unaligned
// loads, so no alignment is promised.
template <typename T>
const __m128i *at128(const T *p) {
    return reinterpret_cast<const __m128i *>(p);
}
template <typename T>
const __m256i *at256(const T *p) {
    return reinterpret_cast<const __m256i *>(p);
}
}  // namespace

__attribute__((target("avx2"))) void correctBytesAvx2(std::uint8_t *bytes,
                                                      const std::int8_t *offset,
                                                      const std::uint16_t *gain,
                                                      std::size_t count) {
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        // Bytes are zero-extended and offsets sign-extended, so a stored offset of 0xFE counts as
        // -2 and raises the difference by 2.
        const __m256i low =
            correctLanes256(_mm256_cvtepu8_epi16(_mm_loadu_si128(at128(bytes + i))),
                            _mm256_cvtepi8_epi16(_mm_loadu_si128(at128(offset + i))),
                            _mm256_loadu_si256(at256(gain + i)));
        const __m256i high =
            correctLanes256(_mm256_cvtepu8_epi16(_mm_loadu_si128(at128(bytes + i + 16))),
                            _mm256_cvtepi8_epi16(_mm_loadu_si128(at128(offset + i + 16))),
                            _mm256_loadu_si256(at256(gain + i + 16)));
        // packus works per 128-bit lane; the permute puts the four quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(bytes + i), packed);
    }
    // Up to 31 positions remain, and all three pointers advance together to stay matched. A count
    // of 50 splits into 32 here, 16 in the SSE2 loop and 2 in its scalar tail.
    correctBytesSse2(bytes + i, offset + i, gain + i, count - i);
}

__attribute__((target("avx512f,avx512bw"))) void correctBytesAvx512(std::uint8_t *bytes,
                                                                    const std::int8_t *offset,
                                                                    const std::uint16_t *gain,
                                                                    std::size_t count) {
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        // Two halves of 32 fill one round, because a 512-bit register holds only 32 widened
        // positions. Each half is stored before the next is loaded, and the two do not overlap, so
        // the update in place holds.
        for (std::size_t half = 0; half < 64; half += 32) {
            const std::size_t at = i + half;
            // Every lane holds 20..240, so narrowing words to bytes loses nothing.
            _mm512_mask_cvtepi16_storeu_epi8(bytes + at, ~__mmask32{0},
                                             correct32(bytes + at, offset + at, gain + at));
        }
    }
    // The remainder of at most 63 steps down through the narrower paths: a count of 127 runs as
    // 64, 32 and 16 positions, then 15 single ones.
    correctBytesAvx2(bytes + i, offset + i, gain + i, count - i);
}

}  // namespace rlx::detail
