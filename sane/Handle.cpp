// Handle.cpp: SANE's per-device calls on top of the options and the card scan.
#include "sane/Handle.h"

#include "sane/Debug.h"

namespace rlx::sane {

namespace {
/// Marks the handle busy for one call, so a cancel arriving meanwhile is left to that call.
class BusyScope {
public:
    explicit BusyScope(std::atomic<bool> &busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    std::atomic<bool> &busy_;
};
}  // namespace

Handle::~Handle() {
    if (scan_) scan_->stop();
}

const SANE_Option_Descriptor *Handle::descriptor(SANE_Int option) const {
    if (option < 0 || option >= kOptionCount) return nullptr;
    return &options_.descriptor(option);
}

SANE_Status Handle::readSensor(SANE_Int option, SANE_Word *value) {
    const auto sensors = unit_->sensors();
    if (!sensors) return SANE_STATUS_IO_ERROR;
    *value = (option == kOptCardAtSlot ? sensors->cardAtSlot : sensors->cardInside) ? SANE_TRUE
                                                                                    : SANE_FALSE;
    return SANE_STATUS_GOOD;
}

SANE_Status Handle::control(SANE_Int option, SANE_Action action, void *value, SANE_Int *info) {
    if (info != nullptr) *info = 0;
    if (option < 0 || option >= kOptionCount) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor &d = options_.descriptor(option);
    if (d.type == SANE_TYPE_GROUP) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        if (value == nullptr) return SANE_STATUS_INVAL;
        if (Options::isSensor(option)) return readSensor(option, static_cast<SANE_Word *>(value));
        return options_.get(option, value);
    }
    if (!SANE_OPTION_IS_SETTABLE(d.cap)) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_SET_AUTO) return SANE_STATUS_INVAL;
    if (action != SANE_ACTION_SET_VALUE || value == nullptr) return SANE_STATUS_INVAL;
    return options_.set(option, value, info);
}

SANE_Status Handle::parameters(SANE_Parameters *params) const {
    if (params == nullptr) return SANE_STATUS_INVAL;
    // A card under way keeps the window it started with; new settings apply to the next card.
    const FrameGeometry g =
        scan_ && scan_->inProgress() ? scan_->geometry() : frameGeometry(options_.settings());
    params->format = g.bytesPerPixel == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    // Each face is a whole image; the back of a duplex card is the next image, not a plane.
    params->last_frame = SANE_TRUE;
    params->bytes_per_line = g.bytesPerLine();
    params->pixels_per_line = g.pixels();
    params->lines = g.lines();
    params->depth = 8;
    return SANE_STATUS_GOOD;
}

SANE_Status Handle::start() {
    BusyScope busy(busy_);
    cancelRequested_ = false;
    if (scan_ && scan_->backPending()) {
        debug(kDebugScan, "back frame of the card");
        return scan_->startBack();
    }
    // A card left half-read goes out before the next one comes in.
    if (scan_) scan_->stop();
    const bool stuck = scan_ && scan_->ejectFailed();
    scan_.reset();
    if (stuck && unit_->finishCard() != Outcome::Done) {
        debug(kDebugError, "the last card is still inside the unit");
        return SANE_STATUS_JAMMED;
    }
    scan_.emplace(*unit_, options_.settings(), cancelRequested_);
    const SANE_Status status = scan_->begin(cardWaitMs_);
    if (status != SANE_STATUS_GOOD) scan_.reset();
    return status;
}

SANE_Status Handle::read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length) {
    if (length == nullptr) return SANE_STATUS_INVAL;
    *length = 0;
    if (data == nullptr || maxLength < 0) return SANE_STATUS_INVAL;
    if (!scan_) return SANE_STATUS_INVAL;
    BusyScope busy(busy_);
    return scan_->read(data, maxLength, length);
}

void Handle::cancel() {
    cancelRequested_ = true;
    if (busy_) return;
    // A frontend's cancel between calls ends the batch: the card leaves, an unread back goes.
    if (scan_) scan_->stop();
    cancelRequested_ = false;
}

}  // namespace rlx::sane
