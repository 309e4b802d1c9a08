// CardInPhoto.h: an ID-1 card lying in a larger picture of unknown resolution (a photo, a
// flatbed's page), found, cut out straight and measured by its length.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/CardGeometry.h"

namespace rlx::imaging {

/// \brief The card cut out of its picture, straightened, as the picture's pixels were (gray
/// or colour).
struct CardCutOut {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    int dpi = 0;  ///< from the card's long side, 85.6 mm
};

/// \brief The ID-1 card that \p picture shows whole on a darker ground, or nothing: no card found,
/// one cut by the picture's border, a rectangle not of an ID-1 card's proportions, or a card
/// that already fills the picture (whose resolution its size gives as it is).
std::optional<CardCutOut> cardInPhoto(const FaceView &picture);

}  // namespace rlx::imaging
