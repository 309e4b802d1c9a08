// DesignDrawings.h: drawing each real card design (the feed takes them from CardDesigns).
#pragma once

#include "sim/CardDesigns.h"

namespace rlx::sim {

/// ID-1 landscape identity card (85.60 x 53.98 mm): photo, fields, bar code; stripe on the back.
DesignFaces drawIdCard();
/// ID-1 portrait card: the same size standing, text lines across, no stripe.
DesignFaces drawPortraitCard();
/// An 80 x 50 mm landscape transit card, a stripe on the back.
DesignFaces drawSmallCard();

}  // namespace rlx::sim
