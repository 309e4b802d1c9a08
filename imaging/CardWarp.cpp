// CardWarp.cpp: row copies for the crop, fixed-point bilinear resampling for the rest.
#include "imaging/CardWarp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace rlx::imaging {
namespace {

// Source positions step in 16.16 fixed point: a frame is far below 32768 pixels on a side, and
// the rounding of a step, summed over a 2000-pixel row, stays under 0.02 pixel.
constexpr int kFractionBits = 16;
constexpr double kOne = 1 << kFractionBits;
// Output tiles: 64 rows of 128 pixels read at most some 130 frame rows of 64 pixels.
constexpr int kTileRows = 64;
constexpr int kTileColumns = 128;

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
    for (int y = y0; y < y1; ++y, out += rowBytes)
        std::memcpy(out, face.pixels + (static_cast<std::size_t>(y) * face.width + x0) * bpp,
                    rowBytes);
}

void warpFace(const FaceView &face, const FacePlacement &placement, double width, double height,
              int outWidth, int outHeight, int quarterTurns, std::uint8_t *out) {
    const double scaleI = width / outWidth, scaleJ = height / outHeight;
    const int turns = ((quarterTurns % 4) + 4) % 4;
    const int w = outWidth, h = outHeight;
    // Output pixel (u, v) of the turned image comes from pixel (i, j) of the straight one.
    auto source = [&](double u, double v, double &i, double &j) {
        switch (turns) {
            case 1:
                i = v;
                j = h - 1 - u;
                break;
            case 2:
                i = w - 1 - u;
                j = h - 1 - v;
                break;
            case 3:
                i = w - 1 - v;
                j = u;
                break;
            default:
                i = u;
                j = v;
                break;
        }
    };
    // Frame position in pixel indices (pixel centres at whole numbers) of output pixel (u, v);
    // affine in (u, v), so a row is a start and a step.
    auto frame = [&](double u, double v, double &x, double &y) {
        double i = 0, j = 0;
        source(u, v, i, j);
        const double ci = (i + 0.5) * scaleI, cj = (j + 0.5) * scaleJ;
        x = placement.origin.x + ci * placement.across.x + cj * placement.along.x - 0.5;
        y = placement.origin.y + ci * placement.across.y + cj * placement.along.y - 0.5;
    };
    const int rowPixels = turns % 2 ? h : w, rows = turns % 2 ? w : h;
    double x0 = 0, y0 = 0, xu = 0, yu = 0, xv = 0, yv = 0;
    frame(0, 0, x0, y0);
    frame(1, 0, xu, yu);
    frame(0, 1, xv, yv);
    const double dxu = xu - x0, dyu = yu - y0, dxv = xv - x0, dyv = yv - y0;
    const std::size_t bpp = static_cast<std::size_t>(face.bytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(rowPixels) * bpp;
    const auto fixedStepX = static_cast<std::int32_t>(std::lround(dxu * kOne));
    const auto fixedStepY = static_cast<std::int32_t>(std::lround(dyu * kOne));
    // In tiles: after a quarter turn an output row walks down a frame column, and a tile keeps
    // the frame rows it reads in the cache for the next output rows.
    for (int tileV = 0; tileV < rows; tileV += kTileRows)
        for (int u0 = 0; u0 < rowPixels; u0 += kTileColumns) {
            const int n = std::min(kTileColumns, rowPixels - u0);
            for (int v = tileV; v < std::min(rows, tileV + kTileRows); ++v) {
                std::uint8_t *dst = out + static_cast<std::size_t>(v) * rowBytes + u0 * bpp;
                const double sx = x0 + u0 * dxu + v * dxv, sy = y0 + u0 * dyu + v * dyv;
                const double ex = sx + (n - 1) * dxu, ey = sy + (n - 1) * dyu;
                // The fixed-point path only where every sample and its neighbours are in the
                // frame: the segment is straight, so its two ends decide.
                if (inside(face, sx, sy) && inside(face, ex, ey)) {
                    const auto fx = static_cast<std::int32_t>(std::lround(sx * kOne));
                    const auto fy = static_cast<std::int32_t>(std::lround(sy * kOne));
                    if (bpp == 3)
                        sampleRowInside<3>(face, fx, fy, fixedStepX, fixedStepY, n, dst);
                    else
                        sampleRowInside<1>(face, fx, fy, fixedStepX, fixedStepY, n, dst);
                } else {
                    sampleRowClamped(face, sx, sy, dxu, dyu, n, dst);
                }
            }
        }
}

}  // namespace rlx::imaging
