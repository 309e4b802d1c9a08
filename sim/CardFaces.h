// CardFaces.h: the two frames a scan sees (front and back), and the full-frame test pattern.
#pragma once

#include "sim/Canvas.h"

namespace rlx::sim {

/// A frame as the unit sees it: pixels across the sensors, lines along the card's travel.
inline constexpr int kCardWidth = 1288;
inline constexpr int kCardLines = 2344;

/// \brief The front (seen by the up sensor) and the back (down sensor) frames of a scan,
/// as a viewer sees each face: row 0 is the edge that enters the unit first, column 0 the
/// viewer's left. Every component lies in 20..200, the range the unit's sensor reproduces
/// exactly through its calibration.
struct CardFaces {
    Canvas front;
    Canvas back;
};

/// \brief The full-frame test pattern (the "pattern" design), drawn once on first use: every
/// pixel of both frames is printed, with no backdrop, skew or noise, so that the raw pipeline's
/// tests can check each pixel.
const CardFaces &builtInCard();

/// \brief The gray value the unit's gray modes see for a colour (weights sum to 256).
constexpr std::uint8_t luminance(Bgr c) {
    return static_cast<std::uint8_t>((29 * c.b + 150 * c.g + 77 * c.r + 128) >> 8);
}

}  // namespace rlx::sim
