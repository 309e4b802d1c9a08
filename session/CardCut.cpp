// CardCut.cpp: the card itself out of the scanned frame: found, cropped, straightened, upright.
#include "imaging/CardPlan.h"
#include "platform/Log.h"
#include "session/CardSession.h"

namespace rlx::session {

namespace {
// Any value other than the two named ones gets the full Upright treatment, so a new card level
// needs its own case here or it is silently planned as Upright.
imaging::CardLevel levelOf(int card) {
    switch (card) {
        case RLX420_CARD_CROP:
            return imaging::CardLevel::Crop;
        case RLX420_CARD_DESKEW:
            return imaging::CardLevel::Deskew;
        default:
            return imaging::CardLevel::Upright;
    }
}

// There is no default label, so a compiler that checks enum switches can point out a cue added
// later; until it is mapped, such a cue reports as RLX420_CUE_NONE.
int cueOf(imaging::OrientationCue cue) {
    switch (cue) {
        case imaging::OrientationCue::Stripe:
            return RLX420_CUE_STRIPE;
        case imaging::OrientationCue::Mrz:
            return RLX420_CUE_MRZ;
        case imaging::OrientationCue::Barcode:
            return RLX420_CUE_BARCODE;
        case imaging::OrientationCue::Text:
            return RLX420_CUE_TEXT;
        case imaging::OrientationCue::None:
            break;
    }
    return RLX420_CUE_NONE;
}
}  // namespace

// The request's front and back buffers are both the input and the place the card is written to.
// The result is filled in only when RLX420_OK is returned; every error leaves it untouched.
int cutCard(const RLX420ScanRequest &request, const ScanShape &shape, RLX420ScanResult &result) {
    const imaging::CardFrames frames{request.front, request.back,          shape.width(),
                                     shape.rows(),  shape.bytesPerPixel(), shape.dpi};
    const imaging::CardPlan plan = imaging::planCard(frames, levelOf(request.card),
                                                     static_cast<std::size_t>(request.capacity));
    const imaging::CardResult &card = plan.result;
    // This must follow planning, which needs the scanned pixels that are overwritten here. Partial
    // and NoRectangle pass the test too, so after those two errors the caller can't count on the
    // buffers still holding the raw scan.
    if (card.status != imaging::CardStatus::NotFound &&
        card.status != imaging::CardStatus::BadInput)
        imaging::writeCardOverFrames(plan, request.front, request.back, frames.width, frames.height,
                                     frames.bytesPerPixel);
    // Only Found leaves the switch by break; the other listed states return, so the code below can
    // take the card's measurements as valid.
    switch (card.status) {
        case imaging::CardStatus::Found:
            break;
        case imaging::CardStatus::NotFound:
            log::info(log::Category::Session, "no card was found in the scanned frame");
            return RLX420_E_NO_CARD_FOUND;
        case imaging::CardStatus::Partial:
            // Never handed out as a card: what the frame holds is only part of one.
            log::info(log::Category::Session, "the card is cut off in the scanned frame");
            return RLX420_E_PARTIAL_CARD;
        case imaging::CardStatus::NoRectangle:
            log::info(log::Category::Session,
                      "something lies in the scanned frame, but it is no card's rectangle");
            return RLX420_E_NOT_A_CARD;
        case imaging::CardStatus::BadInput:
            return RLX420_E_INVALID;
    }
    // Size and pixel depth come from the plan, since they may differ from the frame's; the
    // resolution is carried over from the scan.
    result.width = card.outWidth;
    result.height = card.outHeight;
    result.bytesPerPixel = card.outBytesPerPixel;
    result.dpi = shape.dpi;
    result.angleDegrees = card.angleDeg;
    result.widthMm = card.widthMm;
    result.heightMm = card.heightMm;
    result.facesSwapped = card.facesSwapped ? 1 : 0;
    // The bound is the plan's corner count, so the result's array needs at least that many rows.
    for (std::size_t n = 0; n < card.corners.size(); ++n) {
        result.corners[n][0] = card.corners[n].x;
        result.corners[n][1] = card.corners[n].y;
    }
    // Below the upright level the planner's orientation is ignored: a deskew request reports
    // AS_FED even if the card came back as Upright.
    result.orientation = request.card != RLX420_CARD_UPRIGHT ? RLX420_ORIENTATION_AS_FED
                         : card.orientation == imaging::CardOrientation::Upright
                             ? RLX420_ORIENTATION_UPRIGHT
                             : RLX420_ORIENTATION_UNKNOWN;
    // Relies on the orientation set just above: a cue found for a card that is not reported
    // upright is dropped.
    result.orientationCue =
        result.orientation == RLX420_ORIENTATION_UPRIGHT ? cueOf(card.cue) : RLX420_CUE_NONE;
    log::debug(log::Category::Session, "card found: %.1f x %.1f mm, skew %.3f degrees%s",
               card.widthMm, card.heightMm, card.angleDeg,
               result.orientation == RLX420_ORIENTATION_UNKNOWN ? ", orientation unknown" : "");
    return RLX420_OK;
}

}  // namespace rlx::session
