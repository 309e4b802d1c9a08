// Handle.cpp: SANE's per-device calls on top of the options and the card scan.
#include "sane/Handle.h"

#include "rlx420.h"
#include "sane/Debug.h"
#include "sane/SessionStatus.h"

namespace rlx::sane {

Handle::~Handle() {
    const GateScope gate(gate_);
    scan_.reset();
}

const SANE_Option_Descriptor *Handle::descriptor(SANE_Int option) const {
    if (option < 0 || option >= kOptionCount) return nullptr;
    return &options_.descriptor(option);
}

SANE_Status Handle::readCard(SANE_Int option, SANE_Word *value) {
    const GateScope gate(gate_);
    const auto card = connection_->card();
    if (!card) return SANE_STATUS_IO_ERROR;
    *value = (option == kOptCardAtSlot ? card->atSlot : card->inside) ? SANE_TRUE : SANE_FALSE;
    return SANE_STATUS_GOOD;
}

SANE_Status Handle::control(SANE_Int option, SANE_Action action, void *value, SANE_Int *info) {
    if (info != nullptr) *info = 0;
    if (option < 0 || option >= kOptionCount) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor &d = options_.descriptor(option);
    if (d.type == SANE_TYPE_GROUP) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        if (value == nullptr) return SANE_STATUS_INVAL;
        if (Options::isSensor(option)) return readCard(option, static_cast<SANE_Word *>(value));
        return options_.get(option, value);
    }
    if (!SANE_OPTION_IS_SETTABLE(d.cap) || !SANE_OPTION_IS_ACTIVE(d.cap)) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_SET_AUTO) return SANE_STATUS_INVAL;
    if (action != SANE_ACTION_SET_VALUE || value == nullptr) return SANE_STATUS_INVAL;
    return options_.set(option, value, info);
}

SANE_Status Handle::parameters(SANE_Parameters *params) const {
    if (params == nullptr) return SANE_STATUS_INVAL;
    // A card under way keeps the window it started with; new settings apply to the next card.
    // Once a card's scan has started its size is exact; before, a card form's height is not
    // known (-1) until the card is found.
    const FrameGeometry g =
        scan_ && scan_->inProgress() ? scan_->geometry() : expectedGeometry(options_.settings());
    params->format = g.bytesPerPixel == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    // Each face is a whole image; the back of a duplex card is the next image, not a plane.
    params->last_frame = SANE_TRUE;
    params->bytes_per_line = g.bytesPerLine();
    params->pixels_per_line = g.pixels();
    params->lines = g.lines();
    params->depth = 8;
    return SANE_STATUS_GOOD;
}

SANE_Status Handle::answered(SANE_Status status) {
    if (status == SANE_STATUS_CANCELLED) cancel_.clear();
    return status;
}

SANE_Status Handle::startCard() {
    // A cancel between calls ended the last card; it goes out now, and this start is a new one.
    if (stopPending_.exchange(false) && scan_) {
        scan_->stop();
        cancel_.clear();
    }
    if (scan_ && scan_->backPending()) {
        debug(kDebugScan, "back frame of the card");
        return scan_->startBack();
    }
    // A cancel that came during the last call, after it last looked, is this start's.
    if (cancel_.raised()) {
        if (scan_) scan_->stop();
        return SANE_STATUS_CANCELLED;
    }
    // A card left half-read goes out before the next one comes in; one that would not come out
    // the session moves again at the next draw, so it is never taken for the next card.
    if (scan_) scan_->stop();
    scan_.reset();
    scan_.emplace(options_.settings(), cancel_);
    const SANE_Status status = scan_->begin(cardWaitMs_);
    if (status != SANE_STATUS_GOOD) scan_.reset();
    return status;
}

SANE_Status Handle::start() {
    const GateScope gate(gate_);
    return answered(startCard());
}

SANE_Status Handle::read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length) {
    if (length == nullptr) return SANE_STATUS_INVAL;
    *length = 0;
    if (data == nullptr || maxLength < 0) return SANE_STATUS_INVAL;
    const GateScope gate(gate_);
    if (!scan_) return SANE_STATUS_INVAL;
    if (stopPending_.exchange(false)) {
        scan_->stop();
        return answered(SANE_STATUS_CANCELLED);
    }
    return answered(scan_->read(data, maxLength, length));
}

void Handle::cancel() noexcept {
    if (!gate_.tryEnter()) {
        // A call is under way (scanimage's SIGINT handler interrupts its sane_read): touching
        // the unit here would cut into that call's exchange, so that call does the stopping.
        cancel_.raise();
        return;
    }
    // Between calls a frontend's cancel ends the batch: the card leaves, an unread back goes.
    // scanimage calls it from its SIGINT handler too, so anything that needs the unit is left
    // to the next call (sane_read answers SANE_STATUS_CANCELLED, sane_start or sane_close stop
    // the pass); only a pass that no longer holds the unit is dropped here.
    if (scan_ && scan_->holdsUnit()) {
        stopPending_ = true;
        gate_.leave();
        return;
    }
    debug(kDebugCalls, "sane_cancel");
    try {
        if (scan_) scan_->stop();
        cancel_.clear();
    } catch (...) {
        debug(kDebugError, "ending the scan failed");
    }
    gate_.leave();
}

}  // namespace rlx::sane
