// CardWarp.cpp: row copies for the crop, fixed-point bilinear resampling for the rest.
#include "imaging/CardWarp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "imaging/QuarterTurn.h"

namespace rlx::imaging {
namespace {

// Source positions step in 16.16 fixed point: a frame is far below 32768 pixels on a side, and
// the rounding of a step, summed over a 2000-pixel row, stays under 0.02 pixel.
constexpr int kFractionBits = 16;
constexpr double kOne = 1 << kFractionBits;
// A straight row runs along a frame row, so it is made in segments for the border's sake only.
constexpr int kSegmentPixels = 128;

/// One output row: n pixels from (x, y) on in steps of (dx, dy), all in 16.16 and all inside
/// [0, width - 1) x [0, height - 1), so each pixel's four neighbours exist.
template <int Bpp>
void sampleRowInside(const FaceView &face, std::int32_t x, std::int32_t y, std::int32_t dx,
                     std::int32_t dy, int n, std::uint8_t *out) {
    const std::size_t stride = static_cast<std::size_t>(face.width) * Bpp;
    for (int k = 0; k < n; ++k, x += dx, y += dy) {
        const std::uint8_t *p = face.pixels +
                                static_cast<std::size_t>(y >> kFractionBits) * stride +
                                static_cast<std::size_t>(x >> kFractionBits) * Bpp;
        const std::int32_t wx = (x >> 8) & 0xFF, wy = (y >> 8) & 0xFF;
        const std::int32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy);
        const std::int32_t w10 = (256 - wx) * wy, w11 = wx * wy;
        for (int c = 0; c < Bpp; ++c)
            out[c] =
                static_cast<std::uint8_t>((p[c] * w00 + p[Bpp + c] * w01 + p[stride + c] * w10 +
                                           p[stride + Bpp + c] * w11 + 32768) >>
                                          16);
        out += Bpp;
    }
}

/// The same near the frame's border: neighbours outside the frame repeat the border pixel.
void sampleRowClamped(const FaceView &face, double x, double y, double dx, double dy, int n,
                      std::uint8_t *out) {
    const int bpp = face.bytesPerPixel;
    const std::size_t stride = static_cast<std::size_t>(face.width) * bpp;
    for (int k = 0; k < n; ++k, out += bpp) {
        const double cx = std::clamp(x + k * dx, 0.0, face.width - 1.0);
        const double cy = std::clamp(y + k * dy, 0.0, face.height - 1.0);
        const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
        const int x1 = std::min(x0 + 1, face.width - 1), y1 = std::min(y0 + 1, face.height - 1);
        const double fx = cx - x0, fy = cy - y0;
        const std::uint8_t *r0 = face.pixels + static_cast<std::size_t>(y0) * stride;
        const std::uint8_t *r1 = face.pixels + static_cast<std::size_t>(y1) * stride;
        for (int c = 0; c < bpp; ++c) {
            const double top = r0[x0 * bpp + c] * (1 - fx) + r0[x1 * bpp + c] * fx;
            const double bottom = r1[x0 * bpp + c] * (1 - fx) + r1[x1 * bpp + c] * fx;
            out[c] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
        }
    }
}

// The steps' rounding, summed over a segment, stays well inside this.
constexpr double kFixedPointSlack = 0.05;

bool inside(const FaceView &face, double x, double y) {
    return x >= kFixedPointSlack && y >= kFixedPointSlack &&
           x < face.width - 1 - kFixedPointSlack && y < face.height - 1 - kFixedPointSlack;
}

}  // namespace

void cropFace(const FaceView &face, int x0, int y0, int x1, int y1, std::uint8_t *out) {
    const std::size_t bpp = static_cast<std::size_t>(face.bytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * bpp;
    // Over the frame itself, output row k lands at or before frame row y0 + k, which no later
    // row reads.
    for (int y = y0; y < y1; ++y, out += rowBytes)
        std::memmove(out, face.pixels + (static_cast<std::size_t>(y) * face.width + x0) * bpp,
                     rowBytes);
}

StraightRows::StraightRows(const FaceView &face, const FacePlacement &placement, double width,
                           double height, int outWidth, int outHeight)
    : face_(face), outWidth_(outWidth), outHeight_(outHeight) {
    const double scaleI = width / outWidth, scaleJ = height / outHeight;
    // Frame position in pixel indices (pixel centres at whole numbers) of pixel (i, j) of the
    // straight card: affine, so a row is a start and a step.
    auto frame = [&](double i, double j, double &x, double &y) {
        const double ci = (i + 0.5) * scaleI, cj = (j + 0.5) * scaleJ;
        x = placement.origin.x + ci * placement.across.x + cj * placement.along.x - 0.5;
        y = placement.origin.y + ci * placement.across.y + cj * placement.along.y - 0.5;
    };
    frame(0, 0, x0_, y0_);
    double xi = 0, yi = 0, xj = 0, yj = 0;
    frame(1, 0, xi, yi);
    frame(0, 1, xj, yj);
    dxi_ = xi - x0_;
    dyi_ = yi - y0_;
    dxj_ = xj - x0_;
    dyj_ = yj - y0_;
    fixedStepX_ = static_cast<std::int32_t>(std::lround(dxi_ * kOne));
    fixedStepY_ = static_cast<std::int32_t>(std::lround(dyi_ * kOne));
}

void StraightRows::row(int j, std::uint8_t *out) const {
    const std::size_t bpp = static_cast<std::size_t>(face_.bytesPerPixel);
    // In segments, so that only those near the frame's border take the slow path.
    for (int i0 = 0; i0 < outWidth_; i0 += kSegmentPixels) {
        const int n = std::min(kSegmentPixels, outWidth_ - i0);
        std::uint8_t *dst = out + static_cast<std::size_t>(i0) * bpp;
        const double sx = x0_ + i0 * dxi_ + j * dxj_, sy = y0_ + i0 * dyi_ + j * dyj_;
        const double ex = sx + (n - 1) * dxi_, ey = sy + (n - 1) * dyi_;
        // The fixed-point path only where every sample and its neighbours are in the frame:
        // the segment is straight, so its two ends decide.
        if (inside(face_, sx, sy) && inside(face_, ex, ey)) {
            const auto fx = static_cast<std::int32_t>(std::lround(sx * kOne));
            const auto fy = static_cast<std::int32_t>(std::lround(sy * kOne));
            if (bpp == 3)
                sampleRowInside<3>(face_, fx, fy, fixedStepX_, fixedStepY_, n, dst);
            else
                sampleRowInside<1>(face_, fx, fy, fixedStepX_, fixedStepY_, n, dst);
        } else {
            sampleRowClamped(face_, sx, sy, dxi_, dyi_, n, dst);
        }
    }
}

int StraightRows::firstFrameRow(int j) const {
    const double startY = y0_ + j * dyj_, endY = startY + (outWidth_ - 1) * dyi_;
    // The fixed-point steps may land a little above the exact line.
    const double top = std::min(startY, endY) - 2 * kFixedPointSlack;
    return std::clamp(static_cast<int>(std::floor(top)), 0, face_.height - 1);
}

void warpFace(const FaceView &face, const FacePlacement &placement, double width, double height,
              int outWidth, int outHeight, int quarterTurns, std::uint8_t *out) {
    const StraightRows rows(face, placement, width, height, outWidth, outHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * face.bytesPerPixel;
    for (int j = 0; j < outHeight; ++j) rows.row(j, out + static_cast<std::size_t>(j) * rowBytes);
    turnInPlace(out, outWidth, outHeight, face.bytesPerPixel, quarterTurns);
}

void warpFaceInPlace(std::uint8_t *frame, int frameWidth, int frameHeight, int bytesPerPixel,
                     const FacePlacement &placement, double width, double height, int outWidth,
                     int outHeight, int quarterTurns) {
    const FaceView face{frame, frameWidth, frameHeight, bytesPerPixel};
    const StraightRows rows(face, placement, width, height, outWidth, outHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * bytesPerPixel;
    const std::size_t frameRowBytes = static_cast<std::size_t>(frameWidth) * bytesPerPixel;
    // A straight row may overwrite the frame only below every frame row a later straight row
    // still reads; rows made before that wait in a ring, sized by a dry run of the schedule.
    std::vector<std::size_t> readFrom(static_cast<std::size_t>(outHeight) + 1);
    readFrom[static_cast<std::size_t>(outHeight)] = frameRowBytes * frameHeight;
    for (int j = outHeight - 1; j >= 0; --j)
        readFrom[static_cast<std::size_t>(j)] =
            std::min(readFrom[static_cast<std::size_t>(j) + 1],
                     static_cast<std::size_t>(rows.firstFrameRow(j)) * frameRowBytes);
    // Rows [0, placed(c)) may be written before row c is made.
    auto placed = [&](int c) {
        return static_cast<int>(std::min<std::size_t>(
            static_cast<std::size_t>(c), readFrom[static_cast<std::size_t>(c)] / rowBytes));
    };
    // While row c is made, rows placed(c) to c are held.
    std::size_t ringRows = 1;
    for (int c = 0; c < outHeight; ++c)
        ringRows = std::max(ringRows, static_cast<std::size_t>(c + 1 - placed(c)));
    std::vector<std::uint8_t> ring(ringRows * rowBytes);
    auto slot = [&](int j) {
        return ring.data() + (static_cast<std::size_t>(j) % ringRows) * rowBytes;
    };
    int written = 0;
    for (int j = 0; j < outHeight; ++j) {
        rows.row(j, slot(j));
        for (const int upTo = placed(j + 1); written < upTo; ++written)
            std::memcpy(frame + static_cast<std::size_t>(written) * rowBytes, slot(written),
                        rowBytes);
    }
    // Nothing is read any more: the rest may go anywhere.
    for (; written < outHeight; ++written)
        std::memcpy(frame + static_cast<std::size_t>(written) * rowBytes, slot(written), rowBytes);
    turnInPlace(frame, outWidth, outHeight, bytesPerPixel, quarterTurns);
}

}  // namespace rlx::imaging
