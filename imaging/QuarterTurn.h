// QuarterTurn.h: turns an image by quarter turns within its own memory.
#pragma once

#include <cstdint>

namespace rlx::imaging {

/// \brief Turns the width x height image in \p pixels (rows packed, \p bytesPerPixel 1 or 3)
/// clockwise by \p quarterTurns quarters, in place: after an odd number of quarters it is
/// height pixels wide. Working memory is one bit a pixel; an image of more than 2^32 - 1
/// pixels is left as it is.
void turnInPlace(std::uint8_t *pixels, int width, int height, int bytesPerPixel, int quarterTurns);

}  // namespace rlx::imaging
