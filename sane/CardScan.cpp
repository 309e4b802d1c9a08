// CardScan.cpp: fetching a card in portions of lines and handing its faces out as frames.
#include "sane/CardScan.h"

#include <algorithm>
#include <cstring>

#include "sane/Debug.h"

namespace rlx::sane {

namespace {
// Lines per retrieval: small enough that a frontend gets its first bytes while the card is
// still moving, a multiple of the library's four-line transfers, and even for halving.
constexpr int kPortionLines = 32;

SANE_Status statusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return SANE_STATUS_GOOD;
        case Outcome::NoCard:
            return SANE_STATUS_NO_DOCS;
        case Outcome::Jammed:
            return SANE_STATUS_JAMMED;
        case Outcome::Cancelled:
            return SANE_STATUS_CANCELLED;
        case Outcome::Failed:
            break;
    }
    return SANE_STATUS_IO_ERROR;
}
}  // namespace

CardScan::CardScan(Unit &unit, const ScanSettings &settings, const std::atomic<bool> &cancel)
    : unit_(unit),
      cancel_(cancel),
      settings_(settings),
      geometry_(frameGeometry(settings)),
      frontBuilder_(geometry_),
      backBuilder_(geometry_) {}

SANE_Status CardScan::begin(int cardWaitMs) {
    const Outcome drawn = unit_.drawCard(cardWaitMs, cancel_);
    if (drawn != Outcome::Done) {
        passDone_ = true;
        error_ = statusOf(drawn);
        return error_;
    }
    if (!unit_.beginScan(settings_.mode)) return fail(Outcome::Failed);
    const std::size_t portionBytes =
        static_cast<std::size_t>(kPortionLines) * kCardPixels * geometry_.bytesPerPixel;
    frontPortion_.resize(portionBytes);
    backPortion_.resize(portionBytes);
    if (settings_.source == Source::Duplex)
        back_.reserve(static_cast<std::size_t>(geometry_.frameBytes()));
    debug(kDebugScan, "card drawn in; frame %d x %d at %d dpi", geometry_.pixels(),
          geometry_.lines(), geometry_.dpi);
    return SANE_STATUS_GOOD;
}

Outcome CardScan::finishPass() {
    passDone_ = true;
    const Outcome ejected = unit_.finishCard();
    if (ejected != Outcome::Done) ejectFailed_ = true;
    return ejected;
}

SANE_Status CardScan::fail(Outcome outcome) {
    SANE_Status status = statusOf(outcome);
    if (!passDone_ && finishPass() == Outcome::Jammed && status != SANE_STATUS_CANCELLED)
        status = SANE_STATUS_JAMMED;
    pending_.clear();
    pendingPos_ = 0;
    back_.clear();
    error_ = status;
    debug(kDebugScan, "scan ended with SANE status %d", static_cast<int>(status));
    return status;
}

SANE_Status CardScan::fetchPortion() {
    const int lines = std::min(kPortionLines, geometry_.sourceLines() - linesFetched_);
    const Outcome fetched =
        unit_.fetch(frontPortion_.data(), backPortion_.data(), lines, settings_.mode, cancel_);
    if (fetched != Outcome::Done) return fail(fetched);
    const bool streamsBack = settings_.source == Source::Back;
    if (streamsBack)
        backBuilder_.add(backPortion_.data(), linesFetched_, lines, pending_);
    else
        frontBuilder_.add(frontPortion_.data(), linesFetched_, lines, pending_);
    if (settings_.source == Source::Duplex)
        backBuilder_.add(backPortion_.data(), linesFetched_, lines, back_);
    linesFetched_ += lines;
    if (linesFetched_ == geometry_.sourceLines()) {
        // Every line of the window is in; the rest of the card is not needed.
        finishPass();
        debug(kDebugScan, "card read (%d lines) and ejected", linesFetched_);
    }
    return SANE_STATUS_GOOD;
}

SANE_Status CardScan::read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length) {
    *length = 0;
    if (error_ != SANE_STATUS_GOOD) return error_;
    if (cancel_) return fail(Outcome::Cancelled);
    const long long frameBytes = geometry_.frameBytes();
    if (delivered_ == frameBytes) return SANE_STATUS_EOF;
    while (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
        // A pass that ended short of the frame would hand out a partial image as complete.
        if (onBack_ || passDone_) return fail(Outcome::Failed);
        if (const SANE_Status status = fetchPortion(); status != SANE_STATUS_GOOD) return status;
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
    // A frontend that skipped part of the front still gets a whole back.
    while (!passDone_) {
        if (const SANE_Status status = fetchPortion(); status != SANE_STATUS_GOOD) return status;
        pending_.clear();
    }
    if (static_cast<long long>(back_.size()) != geometry_.frameBytes())
        return fail(Outcome::Failed);
    onBack_ = true;
    pending_ = std::move(back_);
    back_.clear();
    pendingPos_ = 0;
    delivered_ = 0;
    return SANE_STATUS_GOOD;
}

void CardScan::stop() {
    if (error_ == SANE_STATUS_GOOD)
        fail(Outcome::Cancelled);
    else if (!passDone_)
        finishPass();
}

}  // namespace rlx::sane
