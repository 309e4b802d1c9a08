// PngWriter.h: writes a scanned face as a PNG file.
#pragma once

#include <string>

#include "cli/FaceImage.h"

namespace rlx::cli {

/// \brief Writes \p face to \p path, noting its resolution. \return an empty string, or why it
/// failed (the caller removes what was written).
std::string writePng(const std::string &path, const FaceImage &face);

}  // namespace rlx::cli
