// ImageFiles.h: faces and the stripe as files, each complete or not there at all.
#pragma once

#include <string>

#include "frontend/FaceImage.h"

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

/// \brief Writes \p face to \p path in \p format. The file is written under a temporary name and
/// moved into place, so \p path is either the whole image or untouched; without \p overwrite a
/// file already at \p path stays and the write fails.
WriteError writeFace(const std::string &path, const frontend::FaceImage &face, ImageFormat format,
                     bool overwrite);

/// \brief Writes \p text to \p path the same way.
WriteError writeTextFile(const std::string &path, const std::string &text, bool overwrite);

}  // namespace rlx::cli
