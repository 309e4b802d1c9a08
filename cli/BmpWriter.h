// BmpWriter.h: an uncompressed Windows bitmap of a scanned face.
#pragma once

#include <string>

#include "frontend/FaceImage.h"

namespace rlx::cli {

/// \brief Writes \p face to \p path: 8-bit with a gray palette or 24-bit, rows bottom-up and
/// pixels blue-green-red as bitmaps keep them. \return an empty string, or why it failed (the
/// caller removes what was written).
std::string writeBmp(const std::string &path, const frontend::FaceImage &face);

}  // namespace rlx::cli
