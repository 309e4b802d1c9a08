// JpegWriter.h: writes a scanned face as a JPEG file.
#pragma once

#include <cstdio>
#include <string>

#include "frontend/FaceImage.h"

namespace rlx::frontend {

/// The quality the tool writes at (and the companion's default).
inline constexpr int kJpegQuality = 90;

/// \brief Compresses \p face onto \p out (a file, or memory through open_memstream), its rows
/// straight from the face. \return false when libjpeg failed; \p out then holds part of it.
bool encodeJpeg(std::FILE *out, const FaceImage &face, int quality = kJpegQuality);

/// \brief Writes \p face to \p path through libjpeg-turbo, its rows straight from the face,
/// noting its resolution. \return an empty string, or why it failed (the caller removes what
/// was written).
std::string writeJpeg(const std::string &path, const FaceImage &face, int quality = kJpegQuality);

}  // namespace rlx::frontend
