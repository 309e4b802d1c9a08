// JpegEncoder.h: baseline JPEG compression of bitmap rows onto an open stream.
#pragma once

#include <cstdio>

#include "Bitmap.h"

namespace rlx::jpeg {

/// \brief Writes \p image as a baseline JPEG of the given quality (1 to 100) to \p out; gray
/// rows give a gray JPEG, colour rows a YCbCr one.
/// \return false when libjpeg reports an error (a failed write included); what was written to
/// \p out is then incomplete.
bool encodeJpeg(const ImageRows &image, int quality, std::FILE *out);

}  // namespace rlx::jpeg
