// CardScan.cpp: a card's rows taken from the session in portions and handed out as frames.
#include "sane/CardScan.h"

#include <algorithm>
#include <cstring>

#include "rlx420.h"
#include "sane/Debug.h"
#include "sane/SessionStatus.h"

namespace rlx::sane {

namespace {
// Rows per portion: small enough that a frontend gets its first bytes while the card is still
// moving, large enough that a portion is not one exchange per row.
constexpr int kPortionRows = 32;
}  // namespace

// Nothing touches the unit until begin(). The cancel is held by reference, so it must outlive this
// object. geometry_ starts as the window asked for in the settings; scanWholeCard() replaces it
// with the size of the card it found.
CardScan::CardScan(const ScanSettings &settings, CancelRequest &cancel)
    : cancel_(cancel), settings_(settings), geometry_(frameGeometry(settings)) {}

// A pass dropped midway still ends its scan and gives the card back; after a finished pass both
// flags are clear and this does nothing.
CardScan::~CardScan() {
    finishPass();
}

bool CardScan::succeeded(const char *what, int result) {
    if (result == RLX420_OK) return true;
    logSessionFailure(what, result);
    return false;
}

SANE_Status CardScan::begin(int cardWaitMs) {
    if (cancel_.raised()) return fail(SANE_STATUS_CANCELLED);
    debug(kDebugScan, "waiting up to %d ms for a card", cardWaitMs);
    if (const int result = IO_CardDraw(cardWaitMs); !succeeded("drawing a card in", result))
        return fail(saneStatus(result));
    // From here the session moves the card (the request's then): once its rows are in, and
    // when its scan fails or is cancelled.
    if (settings_.card != RLX420_CARD_FRAME) return scanWholeCard();

    const RLX420ScanRequest request = scanRequest(settings_);
    RLX420ScanResult result{};
    result.size = sizeof result;
    if (const int started = IO_CardScanBegin(&request, &result);
        !succeeded("starting the scan", started)) {
        noteMove(result.moveResult);
        return fail(saneStatus(started));
    }
    scanning_ = true;
    // The rows are copied into buffers sized from this answer, and the window cut from them.
    if (result.bytesPerPixel != geometry_.bytesPerPixel || result.width < geometry_.x1 ||
        result.height < geometry_.y1) {
        debug(kDebugError, "the library offers %d x %d x %d for a window to %d x %d x %d",
              result.width, result.height, result.bytesPerPixel, geometry_.x1, geometry_.y1,
              geometry_.bytesPerPixel);
        return fail(SANE_STATUS_IO_ERROR);
    }
    frameWidth_ = result.width;
    const std::size_t portionBytes = static_cast<std::size_t>(kPortionRows) *
                                     static_cast<std::size_t>(frameWidth_) *
                                     static_cast<std::size_t>(geometry_.bytesPerPixel);
    frontRows_.resize(portionBytes);
    backRows_.resize(portionBytes);
    if (settings_.source == Source::Duplex)
        back_.reserve(static_cast<std::size_t>(geometry_.frameBytes()));
    debug(kDebugScan, "card drawn in; frame %d x %d at %d dpi", geometry_.pixels(),
          geometry_.lines(), geometry_.dpi);
    return SANE_STATUS_GOOD;
}

SANE_Status CardScan::scanWholeCard() {
    // The card's size is known only once the whole frame is in and the card found in it, so
    // this start blocks for the card; what it delivers fits in frame-sized buffers.
    RLX420ScanRequest request = scanRequest(settings_);
    unsigned long capacity = 0;
    if (const int sized = IO_CardScanCapacity(&request, &capacity);
        !succeeded("sizing the scan", sized))
        return fail(saneStatus(sized));
    std::vector<unsigned char> front(capacity), back(capacity);
    request.front = front.data();
    request.back = back.data();
    request.capacity = capacity;
    RLX420ScanResult result{};
    result.size = sizeof result;
    const int scanned = IO_CardScan(&request, &result);
    noteMove(result.moveResult);
    if (!succeeded("scanning the card", scanned)) return fail(saneStatus(scanned));
    if (result.width <= 0 || result.height <= 0 ||
        result.bytesPerPixel != geometry_.bytesPerPixel) {
        debug(kDebugError, "the library delivered %d x %d x %d", result.width, result.height,
              result.bytesPerPixel);
        return fail(SANE_STATUS_IO_ERROR);
    }
    geometry_ =
        FrameGeometry{geometry_.dpi, geometry_.bytesPerPixel, 0, result.width, 0, result.height};
    frameWidth_ = result.width;
    rowsFetched_ = result.height;
    const auto bytes = static_cast<std::size_t>(geometry_.frameBytes());
    front.resize(bytes);
    back.resize(bytes);
    debug(kDebugScan, "card found: %d x %d at %d dpi (%.1f x %.1f mm, skew %.2f degrees)%s",
          result.width, result.height, geometry_.dpi, result.widthMm, result.heightMm,
          result.angleDegrees,
          result.orientation == RLX420_ORIENTATION_UNKNOWN ? ", orientation unknown" : "");
    if (settings_.source == Source::Duplex) back_ = std::move(back);
    pending_ = settings_.source == Source::Back ? std::move(back) : std::move(front);
    pendingPos_ = 0;
    finishPass();
    if (cancel_.raised()) return fail(SANE_STATUS_CANCELLED);
    return SANE_STATUS_GOOD;
}

// Row i of the portion is row rowsFetched_ + i of the frame, so this must run for each face before
// fetchRows() advances rowsFetched_.
void CardScan::appendRows(const std::vector<unsigned char> &rows, int count,
                          std::vector<unsigned char> &out) const {
    const std::size_t bpp = static_cast<std::size_t>(geometry_.bytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(frameWidth_) * bpp;
    const std::size_t windowBytes = static_cast<std::size_t>(geometry_.bytesPerLine());
    for (int i = 0; i < count; ++i) {
        const int y = rowsFetched_ + i;
        // The lower edge is exclusive. With 32 rows fetched before and y0 at 40, rows 32 to 39 are
        // skipped and copying starts at i = 8.
        if (y < geometry_.y0 || y >= geometry_.y1) continue;
        const unsigned char *from = rows.data() + rowBytes * static_cast<std::size_t>(i) +
                                    static_cast<std::size_t>(geometry_.x0) * bpp;
        out.insert(out.end(), from, from + windowBytes);
    }
}

SANE_Status CardScan::fetchRows() {
    const int wanted = std::min(kPortionRows, geometry_.y1 - rowsFetched_);
    int rows = 0;
    // A failure ends the session's scan and moves the card; IO_CardScanEnd() then says how
    // the move went.
    if (const int result = IO_CardScanNext(frontRows_.data(), backRows_.data(), wanted, &rows);
        !succeeded("taking the card's rows", result))
        return fail(saneStatus(result));
    if (rows <= 0 || rows > wanted) {
        // Fewer rows than the window needs would make a partial image pass for a whole one.
        debug(kDebugError, "the scan ended after %d of %d rows", rowsFetched_, geometry_.y1);
        return fail(SANE_STATUS_IO_ERROR);
    }
    if (settings_.source == Source::Back)
        appendRows(backRows_, rows, pending_);
    else
        appendRows(frontRows_, rows, pending_);
    if (settings_.source == Source::Duplex) appendRows(backRows_, rows, back_);
    rowsFetched_ += rows;
    if (rowsFetched_ == geometry_.y1) {
        // Every row of the window is in; the card goes while the frontend takes the bytes.
        finishPass();
        debug(kDebugScan, "card read (%d rows) and ejected", rowsFetched_);
    }
    if (cancel_.raised()) return fail(SANE_STATUS_CANCELLED);
    return SANE_STATUS_GOOD;
}

// May deliver less than maxLength, since it hands out only what is pending. After a failure each
// further call returns the same status.
SANE_Status CardScan::read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length) {
    *length = 0;
    if (error_ != SANE_STATUS_GOOD) return error_;
    if (cancel_.raised()) return fail(SANE_STATUS_CANCELLED);
    const long long frameBytes = geometry_.frameBytes();
    if (delivered_ == frameBytes) return SANE_STATUS_EOF;
    // A loop, because a portion can add nothing. With y0 at 100 and y1 at 200, the portions up to
    // row 95 are empty and the fourth, rows 96 to 127, brings the first 28 rows.
    while (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
        // The frame is incomplete, yet nothing can add to it: the back is held whole from the
        // start, or the window's rows are all taken.
        if (onBack_ || rowsFetched_ >= geometry_.y1) return fail(SANE_STATUS_IO_ERROR);
        if (const SANE_Status status = fetchRows(); status != SANE_STATUS_GOOD) return status;
    }
    const std::size_t available = std::min<std::size_t>(
        pending_.size() - pendingPos_, static_cast<std::size_t>(frameBytes - delivered_));
    const std::size_t count = std::min<std::size_t>(available, static_cast<std::size_t>(maxLength));
    std::memcpy(data, pending_.data() + pendingPos_, count);
    pendingPos_ += count;
    delivered_ += static_cast<long long>(count);
    *length = static_cast<SANE_Int>(count);
    return SANE_STATUS_GOOD;
}

bool CardScan::backPending() const {
    return settings_.source == Source::Duplex && !onBack_ && error_ == SANE_STATUS_GOOD;
}

SANE_Status CardScan::startBack() {
    if (cancel_.raised()) return fail(SANE_STATUS_CANCELLED);
    // A frontend that skipped part of the front still gets a whole back.
    while (rowsFetched_ < geometry_.y1) {
        if (const SANE_Status status = fetchRows(); status != SANE_STATUS_GOOD) return status;
        // The front's bytes are no longer wanted; dropping them after each portion keeps them from
        // piling up while back_ fills.
        pending_.clear();
    }
    if (static_cast<long long>(back_.size()) != geometry_.frameBytes())
        return fail(SANE_STATUS_IO_ERROR);
    onBack_ = true;
    pending_ = std::move(back_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    back_.clear();
    pendingPos_ = 0;
    delivered_ = 0;
    return SANE_STATUS_GOOD;
}

void CardScan::finishPass() {
    if (!scanning_) return;
    scanning_ = false;
    // Ends the session's scan (when rows are still to come) and has it move the card, or
    // answers how the move went that the scan's own end made.
    const int result = IO_CardScanEnd();
    if (result != RLX420_OK) logSessionFailure("ending the scan", result);
    noteMove(result);
}

void CardScan::noteMove(int result) {
    jammed_ = jammed_ || result == RLX420_E_JAMMED;
}

// The pass is finished first because the eject decides jammed_, which can change the status. The
// stored status then blocks further reads and makes backPending() false.
SANE_Status CardScan::fail(SANE_Status status) {
    finishPass();
    // A card stuck inside is what the user must see to, whatever else went wrong first.
    if (jammed_ && status != SANE_STATUS_CANCELLED) status = SANE_STATUS_JAMMED;
    pending_.clear();
    pendingPos_ = 0;
    back_.clear();
    error_ = status;
    debug(kDebugScan, "scan ended with SANE status %d", static_cast<int>(status));
    return status;
}

void CardScan::stop() {
    // An earlier failure keeps its own status instead of being overwritten with a cancel.
    if (error_ == SANE_STATUS_GOOD)
        fail(SANE_STATUS_CANCELLED);
    else
        finishPass();
}

}  // namespace rlx::sane
