// PngWriter.h: writes a scanned face as a PNG file.
#pragma once

#include <cstdio>
#include <string>

#include "frontend/FaceImage.h"

namespace rlx::frontend {

/// \brief How a PNG is compressed: a zlib level and libpng's row filters (PNG_FILTER_* bits).
struct PngEncoding {
    int zlibLevel;
    int filters;
};

/// \brief What the tool writes with. A scanned face carries the sensor's noise, which no filter
/// or level squeezes much: on the virtual unit's noisy identity card (bench/encode_bench.cpp)
/// zlib level 1 with the Sub filter alone writes a colour face in a tenth of libpng's default
/// time (level 6, every filter tried on every row: 2.7 s against 0.27 s on a 2-core machine) for
/// a file a fifth larger (4.7 MB against 3.9 MB), so that a card is encoded while the next one
/// moves; gray is alike (0.85 s against 0.09 s, 1.16 MB against 1.33 MB).
inline constexpr PngEncoding kPngEncoding{1, 0x10 /* PNG_FILTER_SUB */};

/// \brief Encodes \p face onto \p out (a file, or memory through open_memstream), noting its
/// resolution. \return false when libpng failed; what reached \p out is then incomplete.
bool encodePng(std::FILE *out, const FaceImage &face, PngEncoding encoding = kPngEncoding);

/// \brief Writes \p face to \p path, noting its resolution. \return an empty string, or why it
/// failed (the caller removes what was written).
std::string writePng(const std::string &path, const FaceImage &face,
                     PngEncoding encoding = kPngEncoding);

}  // namespace rlx::frontend
