// FaceImage.h: one face of a scanned card as the card session delivers it.
#pragma once

#include <cstddef>

namespace rlx::frontend {

/// \brief Rows top first, as a viewer of the face sees it; one byte a pixel (gray) or three
/// (red, green, blue).
struct FaceImage {
    const unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    int dpi = 600;

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * bytesPerPixel; }
    std::size_t bytes() const { return rowBytes() * static_cast<std::size_t>(height); }
};

}  // namespace rlx::frontend
