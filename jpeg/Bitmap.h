// Bitmap.h: reading an uncompressed Windows bitmap into rows a JPEG encoder can take.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rlx::jpeg {

/// How the bytes of one row are laid out for the encoder.
enum class PixelFormat { Gray8, Bgr24, Bgrx32, Rgb24 };

/// \brief A bitmap's pixels as top-down rows. Rows point into the file bytes the image was read
/// from (24- and 32-bit files) or into expanded_ (palette files), so the image must not outlive
/// those bytes.
struct ImageRows {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::Gray8;
    std::uint16_t dotsPerInch = 0;  ///< 0 when the bitmap gives no usable resolution
    std::vector<const std::uint8_t *> rows;
    std::vector<std::uint8_t> expanded;
};

/// \brief Reads a whole bitmap file: 8-bit palette, 24-bit or 32-bit, uncompressed, bottom-up or
/// top-down. A palette of grays becomes gray rows, any other palette BGR rows.
/// \return nullopt for anything else and for a file that is malformed or shorter than its header
/// says (nothing is ever read outside \p file).
std::optional<ImageRows> readBitmap(std::span<const std::uint8_t> file);

}  // namespace rlx::jpeg
