// ImageFiles.h: side images and the stripe as files, each complete or not there at all.
#pragma once

#include <string>

#include "cli/SideImages.h"

namespace rlx::cli {

enum class ImageFormat { Png, Jpeg, Bmp };

/// \brief "png", "jpg" or "bmp".
const char *extensionOf(ImageFormat format);

/// What went wrong writing a file, and what to try; both empty when it was written.
struct WriteError {
    std::string what;
    std::string tryThis;
    explicit operator bool() const { return !what.empty(); }
};

/// \brief Writes one side (\p pixels, laid out as in \p images) to \p path in \p format. The file
/// is written under a temporary name and renamed, so \p path is either the whole image or
/// untouched.
WriteError writeSide(const std::string &path, const std::vector<unsigned char> &pixels,
                     const SideImages &images, ImageFormat format);

/// \brief Writes \p text to \p path the same way.
WriteError writeTextFile(const std::string &path, const std::string &text);

}  // namespace rlx::cli
