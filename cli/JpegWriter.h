// JpegWriter.h: writes a scanned face as a JPEG file.
#pragma once

#include <string>

#include "cli/FaceImage.h"

namespace rlx::cli {

/// The quality the tool writes at (and the companion's default).
inline constexpr int kJpegQuality = 90;

/// \brief Writes \p face to \p path through libjpeg-turbo, its rows straight from the face,
/// noting its resolution. \return an empty string, or why it failed (the caller removes what
/// was written).
std::string writeJpeg(const std::string &path, const FaceImage &face, int quality = kJpegQuality);

}  // namespace rlx::cli
