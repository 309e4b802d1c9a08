// CorrectionKernel.cpp: the baseline correction path, the reference, and the choice of path.
#include "scan/CorrectionKernel.h"

#include <emmintrin.h>

#include <cmath>
#include <initializer_list>

#include "calib/CorrectPixel.h"

namespace rlx {

namespace {
using Kernel = void (*)(std::uint8_t *, const std::int8_t *, const std::uint16_t *, std::size_t);

// A value outside the enum leaves the switch and gets the baseline kernel, so the pointer is never
// null. Whether the processor can run the kernel is not checked here.
constexpr Kernel kernelOf(CorrectionPath path) {
    switch (path) {
        case CorrectionPath::Avx512:
            return detail::correctBytesAvx512;
        case CorrectionPath::Avx2:
            return detail::correctBytesAvx2;
        case CorrectionPath::Sse2:
            break;
    }
    return detail::correctBytesSse2;
}

/// Eight positions at once, in 16-bit lanes. The product (raw - offset) * gain needs up to 25
/// bits, so it is formed as low and high halves: a negative difference is clamped to 0 first
/// (it ends at 20 either way), a non-zero high half means the value is 256 or more (240).
inline __m128i correctLanes(__m128i raw, __m128i offset, __m128i gain) {
    const __m128i zero = _mm_setzero_si128();
    // After the clamp the difference is at most 255 + 128 = 383, so it can be multiplied as
    // unsigned, which gains above 32767 need.
    const __m128i difference = _mm_max_epi16(_mm_sub_epi16(raw, offset), zero);
    const __m128i productLow = _mm_mullo_epi16(difference, gain);
    const __m128i productHigh = _mm_mulhi_epu16(difference, gain);
    // The shift drops the fraction: raw 100, offset 4 and gain 384 give 96 * 384 = 36864, and
    // 36864 >> 8 is 144. At most 255 remains, so the signed minimum and maximum below order it
    // correctly.
    __m128i value = _mm_srli_epi16(productLow, 8);
    value = _mm_min_epi16(value, _mm_set1_epi16(kCorrectedMax));
    value = _mm_max_epi16(value, _mm_set1_epi16(kCorrectedMin));
    // Raw 255, offset -5 and gain 512 make 133120: the low half, 2048, yields 8 and is raised to
    // 20, but the high half is 2. Such a lane becomes 240 here and the others 0, so the last
    // maximum overrides only overflowed lanes.
    const __m128i overflow =
        _mm_andnot_si128(_mm_cmpeq_epi16(productHigh, zero), _mm_set1_epi16(kCorrectedMax));
    return _mm_max_epi16(value, overflow);
}
}  // namespace

namespace detail {

void correctBytesSse2(std::uint8_t *bytes, const std::int8_t *offset, const std::uint16_t *gain,
                      std::size_t count) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    // Each round reads its 16 bytes before overwriting them, so correcting in place works; the
    // unaligned loads and stores let the pointers start anywhere.
    for (; i + 16 <= count; i += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i off = _mm_loadu_si128(reinterpret_cast<const __m128i *>(offset + i));
        // Sign extension without SSE4.1: duplicate each byte into a word, shift it back down.
        const __m128i offLow = _mm_srai_epi16(_mm_unpacklo_epi8(off, off), 8);
        const __m128i offHigh = _mm_srai_epi16(_mm_unpackhi_epi8(off, off), 8);
        const __m128i gainLow = _mm_loadu_si128(reinterpret_cast<const __m128i *>(gain + i));
        const __m128i gainHigh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(gain + i + 8));
        const __m128i low = correctLanes(_mm_unpacklo_epi8(raw, zero), offLow, gainLow);
        const __m128i high = correctLanes(_mm_unpackhi_epi8(raw, zero), offHigh, gainHigh);
        // Both halves hold 20..240, so the saturating pack alters no value, and passing low first
        // keeps the byte order.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + i), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i) bytes[i] = CorrectPixel(bytes[i], offset[i], gain[i]);
}

// Shifting the factors left by 8 bits in total moves the wanted quotient into the high half. With
// shift 1, difference 96 and gain 384 become 192 and 49152, whose product has the high half 144. A
// gain of 512 would break the bound: shifted by 7 it loses its only set bit and the lane ends at
// 20.
void correctBytesSse2Scaled(std::uint8_t *bytes, const std::int8_t *offset,
                            const std::uint16_t *gain, std::size_t count, int shift) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i differenceShift = _mm_cvtsi32_si128(shift);
    const __m128i gainShift = _mm_cvtsi32_si128(8 - shift);
    const __m128i max = _mm_set1_epi16(kCorrectedMax);
    const auto lanes = [&](__m128i raw, __m128i off, const std::uint16_t *g) {
        const __m128i difference = _mm_max_epi16(_mm_sub_epi16(raw, off), zero);
        const __m128i value = _mm_mulhi_epu16(
            _mm_sll_epi16(difference, differenceShift),
            _mm_sll_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(g)), gainShift));
        // An unsigned minimum without SSE4.1: take away what lies above 240.
        const __m128i capped = _mm_subs_epu16(value, _mm_subs_epu16(value, max));
        // A signed maximum is enough once the value is capped. Before that it can reach 49022 at
        // shift 7, which a signed comparison would take for negative.
        return _mm_max_epi16(capped, _mm_set1_epi16(kCorrectedMin));
    };
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i off = _mm_loadu_si128(reinterpret_cast<const __m128i *>(offset + i));
        const __m128i low = lanes(_mm_unpacklo_epi8(raw, zero),
                                  _mm_srai_epi16(_mm_unpacklo_epi8(off, off), 8), gain + i);
        const __m128i high = lanes(_mm_unpackhi_epi8(raw, zero),
                                   _mm_srai_epi16(_mm_unpackhi_epi8(off, off), 8), gain + i + 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + i), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i) bytes[i] = CorrectPixel(bytes[i], offset[i], gain[i]);
}

}  // namespace detail

bool correctionPathAvailable(CorrectionPath path) {
    switch (path) {
        case CorrectionPath::Avx512:
            // The kernel computes in 16-bit lanes, and that arithmetic comes with the BW
            // extension, not with the foundation set.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        case CorrectionPath::Avx2:
            return __builtin_cpu_supports("avx2");
        case CorrectionPath::Sse2:
            return true;
    }
    return false;
}

CorrectionPath activeCorrectionPath() {
    // Runs once, on the first call, and is thread-safe as a local static. The list goes from
    // widest to narrowest because the first available path wins.
    static const CorrectionPath chosen = [] {
        for (CorrectionPath path : {CorrectionPath::Avx512, CorrectionPath::Avx2})
            if (correctionPathAvailable(path)) return path;
        return CorrectionPath::Sse2;
    }();
    return chosen;
}

const char *correctionPathName(CorrectionPath path) {
    switch (path) {
        case CorrectionPath::Avx512:
            return "avx512";
        case CorrectionPath::Avx2:
            return "avx2";
        case CorrectionPath::Sse2:
            break;
    }
    return "sse2";
}

void correctBytes(std::uint8_t *bytes, const std::int8_t *offset, const std::uint16_t *gain,
                  std::size_t count) {
    // The pointer is resolved on the first call and kept, so later calls skip the processor query.
    static const Kernel kernel = kernelOf(activeCorrectionPath());
    kernel(bytes, offset, gain, count);
}

void correctBytesWith(CorrectionPath path, std::uint8_t *bytes, const std::int8_t *offset,
                      const std::uint16_t *gain, std::size_t count) {
    // Nothing is checked here: a path the processor lacks can end in an illegal instruction.
    kernelOf(path)(bytes, offset, gain, count);
}

void correctBytesReference(std::uint8_t *bytes, const std::int8_t *offset,
                           const std::uint16_t *gain, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Products of up to 25 bits and the division by 256 are exact in a double, so no rounding
        // blurs the comparison with the integer paths.
        const double value =
            std::trunc((static_cast<double>(bytes[i]) - offset[i]) * gain[i] / 256.0);
        // The limits are applied before the cast, since converting a negative or too large double
        // to a byte is undefined.
        bytes[i] = static_cast<std::uint8_t>(value < kCorrectedMin   ? kCorrectedMin
                                             : value > kCorrectedMax ? kCorrectedMax
                                                                     : value);
    }
}

}  // namespace rlx
