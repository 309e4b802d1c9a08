// CorrectPixel.h: the per-pixel correction shared by image retrieval and stored-image correction.
#pragma once

#include <cstdint>

namespace rlx {

inline constexpr int kCorrectedMin = 20;
inline constexpr int kCorrectedMax = 240;

/// \brief (raw - offset) * gain / 256, truncated toward zero, clamped to 20..240.
constexpr std::uint8_t CorrectPixel(std::uint8_t raw, std::int8_t offset, std::uint16_t gain) {
    // At most 383 * 65535: well inside 32 bits. Integer division truncates toward zero.
    const std::int32_t value =
        (static_cast<std::int32_t>(raw) - static_cast<std::int32_t>(offset)) *
        static_cast<std::int32_t>(gain) / 256;
    if (value < kCorrectedMin) return kCorrectedMin;
    if (value > kCorrectedMax) return kCorrectedMax;
    return static_cast<std::uint8_t>(value);
}

}  // namespace rlx
