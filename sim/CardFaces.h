// CardFaces.h: the two faces of the card built into the virtual unit.
#pragma once

#include "sim/Canvas.h"

namespace rlx::sim {

/// Card size as the unit sees it: pixels across the sensors, lines along the card's travel.
inline constexpr int kCardWidth = 1288;
inline constexpr int kCardLines = 2344;

/// \brief The front (seen by the up sensor) and the back (down sensor) of the built-in card,
/// as a viewer sees each face: row 0 is the edge that enters the unit first, column 0 the
/// viewer's left. Every component lies in 20..200, the range the unit's sensor reproduces
/// exactly through its calibration.
struct CardFaces {
    Canvas front;
    Canvas back;
};

/// \brief The built-in card, drawn once on first use.
const CardFaces &builtInCard();

/// \brief The gray value the unit's gray modes see for a colour (weights sum to 256).
constexpr std::uint8_t luminance(Bgr c) {
    return static_cast<std::uint8_t>((29 * c.b + 150 * c.g + 77 * c.r + 128) >> 8);
}

}  // namespace rlx::sim
