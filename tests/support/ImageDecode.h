// ImageDecode.h: PNG and JPEG files decoded back to pixels, for checking what was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace rlx::test {

/// Top-down rows, one byte a pixel (gray) or three (red, green, blue).
struct DecodedImage {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    bool progressive = true;            ///< JPEG only
    int densityUnit = 0, xDensity = 0;  ///< JPEG only
    std::vector<std::uint8_t> pixels;
};

DecodedImage decodeJpeg(const std::vector<std::uint8_t> &jpeg);
DecodedImage decodePng(const std::filesystem::path &file);

/// Mean of |a[i] - b[i]| over equally long buffers.
double meanAbsoluteError(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b);

}  // namespace rlx::test
