// ImageRead.h: card images read back from PNG, JPEG and BMP files, for reading their data.
#pragma once

#include <string>
#include <vector>

#include "frontend/FaceImage.h"

namespace rlx::cli {

/// \brief A decoded image: rows top first, 1 byte a pixel (gray) or 3 (R, G, B).
struct LoadedImage {
    std::vector<unsigned char> pixels;
    frontend::FaceImage face;  ///< over `pixels`; dpi 0 when the file does not say
};

/// \brief Reads \p path (PNG, JPEG or BMP, told by its first bytes). \return false with
/// \p error set when it cannot be read or is of no kind supported.
bool loadImage(const std::string &path, LoadedImage &image, std::string &error);

}  // namespace rlx::cli
