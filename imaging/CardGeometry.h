// CardGeometry.h: the card's rectangle in a frame and the views of a face the finder reads.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "imaging/CardFinder.h"
#include "rlx420.h"

namespace rlx::imaging {

inline constexpr double kMmPerInch = RLX420_MM_PER_INCH;

/// \brief One face as scanned: borrowed pixels, rows top first, no padding.
struct FaceView {
    const std::uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;

    /// Lightness for telling card from backdrop: the brightest component, since the backdrop
    /// is dark in all three while a pastel ground is light in at least one.
    int lightness(int x, int y) const {
        const std::uint8_t *p = pixels + (static_cast<std::size_t>(y) * width + x) * bytesPerPixel;
        if (bytesPerPixel == 1) return p[0];
        return std::max(p[0], std::max(p[1], p[2]));
    }
};

/// \brief The card as it lies in the front frame: a rectangle of width x height pixels (width
/// across the frame, height along the travel when the angle is 0) about its centre, turned
/// clockwise by angleRad.
struct CardRect {
    double centreX = 0;
    double centreY = 0;
    double angleRad = 0;
    double width = 0;
    double height = 0;
};

/// \brief Where a face's straightened image lies in its own frame: pixel (i, j) of that image
/// has its centre at origin + (i + 0.5) * across + (j + 0.5) * along, in frame pixels.
struct FacePlacement {
    CardPoint origin;
    CardPoint across;
    CardPoint along;
};

/// The front frame's view of the card: its top-left corner and unit axes.
inline FacePlacement frontPlacement(const CardRect &r) {
    const double c = std::cos(r.angleRad), s = std::sin(r.angleRad);
    const CardPoint across{c, s}, along{-s, c};
    return {{r.centreX - r.width / 2 * across.x - r.height / 2 * along.x,
             r.centreY - r.width / 2 * across.y - r.height / 2 * along.y},
            across,
            along};
}

/// The back frame shows the card mirrored left-right, so its rectangle is the front's mirrored
/// about the frame's centre column and turned the other way.
inline FacePlacement backPlacement(const CardRect &r, int frameWidth) {
    CardRect mirrored = r;
    mirrored.centreX = frameWidth - r.centreX;
    mirrored.angleRad = -r.angleRad;
    return frontPlacement(mirrored);
}

/// Corners of the front frame's view, top-left, top-right, bottom-right, bottom-left.
inline std::array<CardPoint, 4> frontCorners(const CardRect &r) {
    const FacePlacement p = frontPlacement(r);
    auto at = [&](double i, double j) {
        return CardPoint{p.origin.x + i * p.across.x + j * p.along.x,
                         p.origin.y + i * p.across.y + j * p.along.y};
    };
    return {at(0, 0), at(r.width, 0), at(r.width, r.height), at(0, r.height)};
}

}  // namespace rlx::imaging
