// PngWriter.h: writes a scanned side image as a PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rlx::cli {

/// \brief Writes \p rows of \p width pixels (1 byte gray or 3 bytes blue-green-red each), taking
/// the rows from the end of \p pixels towards its start, as the library fills a side buffer (its
/// last row is the first line scanned), noting \p dotsPerInch as the resolution. \return an empty
/// string, or why it failed.
std::string writeBottomUpPng(const std::string &path, std::span<const std::uint8_t> pixels,
                             int width, int rows, int bytesPerPixel, int dotsPerInch = 600);

}  // namespace rlx::cli
