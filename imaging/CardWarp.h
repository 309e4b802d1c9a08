// CardWarp.h: writes a face's card out of its frame: cropped, or straightened and turned.
#pragma once

#include <cstdint>

#include "imaging/CardGeometry.h"

namespace rlx::imaging {

/// \brief Copies the frame's rectangle [x0, x1) x [y0, y1) to out, rows packed; out may be the
/// frame itself.
void cropFace(const FaceView &face, int x0, int y0, int x1, int y1, std::uint8_t *out);

/// \brief The rows of the straightened card (not yet turned): bilinear samples of the card of
/// width x height pixels that placement puts in the face's frame, stretched onto
/// outWidth x outHeight so that a size rounded to whole pixels still spans edge to edge.
class StraightRows {
public:
    StraightRows(const FaceView &face, const FacePlacement &placement, double width, double height,
                 int outWidth, int outHeight);
    /// \brief Writes row \p j (outWidth pixels) to \p out.
    void row(int j, std::uint8_t *out) const;
    /// \brief The first frame row that row \p j reads.
    int firstFrameRow(int j) const;

private:
    FaceView face_;
    int outWidth_, outHeight_;
    double x0_ = 0, y0_ = 0;                        // frame position of pixel (0, 0)
    double dxi_ = 0, dyi_ = 0;                      // one pixel along a row
    double dxj_ = 0, dyj_ = 0;                      // one row down
    std::int32_t fixedStepX_ = 0, fixedStepY_ = 0;  // one pixel along a row, in 16.16
};

/// \brief Writes the straightened card into out (outWidth x outHeight), then turns it
/// clockwise by quarterTurns quarters (outHeight x outWidth after an odd number).
void warpFace(const FaceView &face, const FacePlacement &placement, double width, double height,
              int outWidth, int outHeight, int quarterTurns, std::uint8_t *out);

/// \brief warpFace() over the frame itself, with a few rows' memory aside: each straight row
/// is written over frame rows no later row reads. The frame's buffer must hold the output.
void warpFaceInPlace(std::uint8_t *frame, int frameWidth, int frameHeight, int bytesPerPixel,
                     const FacePlacement &placement, double width, double height, int outWidth,
                     int outHeight, int quarterTurns);

}  // namespace rlx::imaging
