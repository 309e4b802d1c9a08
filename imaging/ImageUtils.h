// ImageUtils.h: the two image utilities, independent of any connection.
#pragma once

#include <cstdint>

namespace rlx::imaging {

/// \brief Halves a raw gray (kind 0) or colour (kind 1) image in both directions.
std::int32_t Dpi600To300(const std::uint8_t *source, std::uint8_t *destination, std::int32_t width,
                         std::int32_t height, std::int32_t kind);

/// \brief Converts a bitmap file to JPEG through the companion JPEG library.
std::int32_t BmpToJpeg(const char *bmpPath, std::int32_t param);

}  // namespace rlx::imaging
