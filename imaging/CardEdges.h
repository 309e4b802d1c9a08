// CardEdges.h: the card's rectangle in a pair of faces, found from its edges against the backdrop.
#pragma once

#include "imaging/CardFinder.h"
#include "imaging/CardGeometry.h"

namespace rlx::imaging {

/// \brief Where the card lies, in front-frame pixels.
struct CardLocation {
    CardStatus status = CardStatus::NotFound;
    CardRect rect;  ///< for Found
    /// Bounding box [x0, x1) x [y0, y1) of the card's visible part (for Found: of the rect;
    /// for Partial and NoRectangle: of the light region).
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int backdropLevel = 0;  ///< lightness of the backdrop
    int groundLevel = 0;    ///< lightness of the card's light ground
    int edgeThreshold = 0;  ///< the least lightness taken for card: clear of the backdrop's noise
};

/// \brief Finds the card's four edges in both faces at once (the back mirrored onto the front),
/// each fitted as a straight line through the points where a scan from the frame's border meets
/// the card, and makes the rectangle from them.
///
/// An ID-1 card measured within 0.2 mm of its nominal size is given exactly that size, so that
/// every such card comes out with the same number of pixels.
/// \param back may show a different print; only the lightness against the backdrop counts.
CardLocation locateCard(const FaceView &front, const FaceView &back, int dpi);

/// \brief The card in one face alone: a photo of one side of a card lying on a darker ground.
CardLocation locateCard(const FaceView &face, int dpi);

}  // namespace rlx::imaging
