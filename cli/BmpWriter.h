// BmpWriter.h: an uncompressed Windows bitmap of rows already in bitmap order.
#pragma once

#include <string>
#include <vector>

namespace rlx::cli {

/// \brief Writes \p rows rows of \p width pixels (1 byte gray, with a gray palette, or 3 bytes
/// blue-green-red) taken as they lie in \p pixels, first row at the bottom of the picture.
/// \return an empty string, or why it failed (a partial file is removed).
std::string writeBmp(const std::string &path, const std::vector<unsigned char> &pixels, int width,
                     int rows, int bytesPerPixel, int dotsPerInch);

}  // namespace rlx::cli
