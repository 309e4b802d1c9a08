// CardWarp.h: writes a face's card out of its frame: cropped, or straightened and turned.
#pragma once

#include <cstdint>

#include "imaging/CardGeometry.h"

namespace rlx::imaging {

/// \brief Copies the frame's rectangle [x0, x1) x [y0, y1) to out, rows packed.
void cropFace(const FaceView &face, int x0, int y0, int x1, int y1, std::uint8_t *out);

/// \brief Resamples (bilinear) the card of width x height pixels that placement puts in the
/// face's frame into out, turned clockwise by quarterTurns quarters. The output is
/// outWidth x outHeight before the turn (swapped after an odd number of quarters); the card's
/// own size is stretched onto it, so a size rounded to whole pixels still spans edge to edge.
void warpFace(const FaceView &face, const FacePlacement &placement, double width, double height,
              int outWidth, int outHeight, int quarterTurns, std::uint8_t *out);

}  // namespace rlx::imaging
