// ImageUtils.h: the two image utilities, independent of any connection.
#pragma once

#include <cstdint>

namespace rlx::imaging {

/// \brief Halves a raw gray (kind 0) or colour (kind 1, 3 bytes a pixel) image in both
/// directions, keeping every second pixel of every second row.
///
/// Rows have no padding. Destination row r (width / 2 pixels long) comes from source row 2r;
/// only height / 2 - 1 rows and width / 2 - 1 pixels of each are written, the rest of the
/// destination keeps what the caller had there.
/// \param kind only the low byte counts.
/// \return 1 for kind 0 or 1 (also when nothing was copied); 0 for any other kind, or for a
/// null buffer when there is something to copy; nothing is written then.
std::int32_t Dpi600To300(const std::uint8_t *source, std::uint8_t *destination, std::int32_t width,
                         std::int32_t height, std::int32_t kind);

/// \brief Converts a bitmap file to JPEG through the companion JPEG library, loaded from the
/// system directory for the duration of the call.
/// \param param handed to the companion's ConvertBmpToJpeg unchanged, with the path.
/// \return 0 when the conversion was called and returned (its own result is not examined),
/// -1 when the library cannot be loaded, -2 when the bitmap cannot be opened for reading,
/// -3 when the entry point is missing or the conversion threw.
std::int32_t BmpToJpeg(const char *bmpPath, std::int32_t param);

}  // namespace rlx::imaging
