// FaceView.cpp: a card face as the readers see it: gray, any stride, seen through one of the
// four quarter turns.
#include "reading/FaceView.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rlx::reading {

namespace {
// An ID-1 card's long side, in millimetres: the resolution of an image of a whole card.
constexpr double kCardLongSideMm = 85.6;
}  // namespace

GrayFace::GrayFace(const FaceImage &face) : width_(face.width), height_(face.height) {
    // An unknown resolution is worked out from the longer side, whichever way the card lies: 1011
    // pixels over 85.6 mm give 1011 * 25.4 / 85.6, rounded to 300 dpi. This holds only for an
    // image cropped to the card.
    dpi_ = face.dpi > 0
               ? face.dpi
               : static_cast<int>(std::lround(std::max(width_, height_) * 25.4 / kCardLongSideMm));
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    gray_.resize(count);
    if (face.bytesPerPixel == 3) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t *p = face.pixels + 3 * i;
            // The weights add up to 256, so the shift by 8 is the division and white (255, 255,
            // 255) stays exactly 255.
            gray_[i] = static_cast<std::uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8);
        }
    } else {
        std::copy_n(face.pixels, count, gray_.begin());
    }
}

GrayFace::GrayFace(const GrayFace &face, int dpi) : dpi_(dpi) {
    // The source's dpi is a divisor here and must not be 0.
    const double scale = static_cast<double>(dpi) / face.dpi();
    width_ = std::max(1, static_cast<int>(std::lround(face.width() * scale)));
    height_ = std::max(1, static_cast<int>(std::lround(face.height() * scale)));
    gray_.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
        // Pixel centres are mapped, not corners: at scale 0.5, row 0 lands on source row 0.5,
        // midway between rows 0 and 1. The clamp keeps the border rows inside the source.
        const double sy = std::clamp((y + 0.5) / scale - 0.5, 0.0, face.height() - 1.0);
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, face.height() - 1);
        const double fy = sy - y0;
        for (int x = 0; x < width_; ++x) {
            const double sx = std::clamp((x + 0.5) / scale - 0.5, 0.0, face.width() - 1.0);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, face.width() - 1);
            const double fx = sx - x0;
            const double v = (1 - fy) * ((1 - fx) * face.at(x0, y0) + fx * face.at(x1, y0)) +
                             fy * ((1 - fx) * face.at(x0, y1) + fx * face.at(x1, y1));
            gray_[static_cast<std::size_t>(y) * width_ + x] = static_cast<std::uint8_t>(v + 0.5);
        }
    }
}

// Quarters 1 and 3 swap the axes: with height 100, turned pixel (0, 0) is face pixel (0, 99) in
// quarter 1 and (width - 1, 0) in quarter 3.
void Turn::toFace(int u, int v, int &x, int &y) const {
    switch (quarter) {
        case 0:
            x = u, y = v;
            break;
        case 1:  // text reading top to bottom: the turned image is the face turned a quarter
                 // anticlockwise
            x = v, y = height - 1 - u;
            break;
        case 2:
            x = width - 1 - u, y = height - 1 - v;
            break;
        default:
            x = width - 1 - v, y = u;
            break;
    }
}

// The ends are exclusive, so the last pixel inside is mapped and 1 added back afterwards. A turn
// may swap the corners, hence min and max: upside down with width 10, columns [2, 5) map to 7 and
// 5, giving [5, 8). The rectangle must not be empty.
void Turn::rectToFace(int u0, int v0, int u1, int v1, int &x0, int &y0, int &x1, int &y1) const {
    int ax, ay, bx, by;
    toFace(u0, v0, ax, ay);
    toFace(u1 - 1, v1 - 1, bx, by);
    x0 = std::min(ax, bx), x1 = std::max(ax, bx) + 1;
    y0 = std::min(ay, by), y1 = std::max(ay, by) + 1;
}

void Turn::rectFromFace(int x0, int y0, int x1, int y1, int &u0, int &v0, int &u1, int &v1) const {
    int au, av, bu, bv;
    // The inverse of toFace, case by case: quarter 1 there has y = height - 1 - u, so here u =
    // height - 1 - y.
    auto fromFace = [this](int x, int y, int &u, int &v) {
        switch (quarter) {
            case 0:
                u = x, v = y;
                break;
            case 1:
                u = height - 1 - y, v = x;
                break;
            case 2:
                u = width - 1 - x, v = height - 1 - y;
                break;
            default:
                u = y, v = width - 1 - x;
                break;
        }
    };
    fromFace(x0, y0, au, av);
    fromFace(x1 - 1, y1 - 1, bu, bv);
    u0 = std::min(au, bu), u1 = std::max(au, bu) + 1;
    v0 = std::min(av, bv), v1 = std::max(av, bv) + 1;
}

}  // namespace rlx::reading
