// CardInPhoto.cpp: the card's edges found against the picture's ground, its resolution from its
// length.
#include "imaging/CardInPhoto.h"

#include <algorithm>
#include <cmath>

#include "imaging/CardEdges.h"
#include "imaging/CardWarp.h"

namespace rlx::imaging {

namespace {
constexpr double kLongMm = RLX420_ID1_LONG_MM, kShortMm = RLX420_ID1_SHORT_MM;
// A card's rectangle measured in a photo keeps its proportions this closely (a photo taken a
// little off square skews them a little); anything else is not an ID-1 card, whose length
// would then give a wrong resolution.
constexpr double kAspectTolerance = 0.06;
// A card this close to the picture's own size fills it: its size tells its resolution already.
constexpr double kFillsPicture = 0.95;
// The resolutions a card's length may give (the reader's own bounds).
constexpr int kLeastDpi = 50, kMostDpi = 2400;
}  // namespace

std::optional<CardCutOut> cardInPhoto(const FaceView &picture) {
    if (picture.pixels == nullptr || picture.width < 16 || picture.height < 16) return std::nullopt;
    // Measured as if the card filled the picture: the least resolution it can have, so that the
    // finder's least card is a fifth of the picture's length.
    const int longest = std::max(picture.width, picture.height);
    const int least = std::max(1, static_cast<int>(std::lround(longest * kMmPerInch / kLongMm)));
    const CardLocation found = locateCard(picture, least);
    if (found.status != CardStatus::Found) return std::nullopt;
    const CardRect &r = found.rect;
    const double longer = std::max(r.width, r.height), shorter = std::min(r.width, r.height);
    if (shorter <= 0 || std::abs(longer / shorter / (kLongMm / kShortMm) - 1) > kAspectTolerance)
        return std::nullopt;
    if (longer >= kFillsPicture * longest) return std::nullopt;
    const int dpi = static_cast<int>(std::lround(longer * kMmPerInch / kLongMm));
    if (dpi < kLeastDpi || dpi > kMostDpi) return std::nullopt;
    CardCutOut out;
    out.width = std::max(1, static_cast<int>(std::lround(r.width)));
    out.height = std::max(1, static_cast<int>(std::lround(r.height)));
    out.bytesPerPixel = picture.bytesPerPixel;
    out.dpi = dpi;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.bytesPerPixel);
    warpFace(picture, frontPlacement(r), r.width, r.height, out.width, out.height, 0,
             out.pixels.data());
    return out;
}

}  // namespace rlx::imaging
