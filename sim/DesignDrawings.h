// DesignDrawings.h: drawing each real card design (the feed takes them from CardDesigns).
#pragma once

#include "sim/CardContent.h"
#include "sim/CardDesigns.h"

namespace rlx::sim {

/// \brief Both faces of a real card design (not Pattern or Empty), printed with \p content.
DesignFaces drawDesign(Design design, const CardContent &content);

/// ID-1 landscape identity card: photo, fields, Code 128 on the front; stripe, address and a
/// three-line zone (TD1) on the back.
DesignFaces drawIdCard(const CardContent &content);
/// ID-1 landscape identity card in the older French layout: its two-line zone of 36 on the front.
DesignFaces drawFrenchIdCard(const CardContent &content);
/// ID-1 landscape driving licence: PDF417 and stripe on the back, no zone.
DesignFaces drawLicence(const CardContent &content);
/// ID-1 portrait staff pass: the same size standing, text lines across, Code 128 on the back.
DesignFaces drawPortraitCard(const CardContent &content);
/// An 80 x 50 mm landscape transit card: a stripe and a QR code on the back.
DesignFaces drawSmallCard(const CardContent &content);
/// ID-1 bank card whose whole ground is dark; a stripe on the back.
DesignFaces drawBankCard(const CardContent &content);
/// ID-1 membership card with a dark band that runs to its left and right edges; QR on the back.
DesignFaces drawBandedCard(const CardContent &content);

}  // namespace rlx::sim
