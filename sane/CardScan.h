// CardScan.h: one card's pass through the unit, delivered as one frame or two (duplex).
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <vector>

#include "sane/FrameBuilder.h"
#include "sane/Geometry.h"
#include "sane/Unit.h"

namespace rlx::sane {

/// \brief Draws a card in, streams the first face while the card is read and keeps the back
/// for the second frame of a duplex scan, then ejects the card.
class CardScan {
public:
    CardScan(Unit &unit, const ScanSettings &settings, const std::atomic<bool> &cancel);

    /// \brief Draws the card in (waiting up to \p cardWaitMs) and starts the scan.
    SANE_Status begin(int cardWaitMs);
    /// \brief The frame's next bytes; SANE_STATUS_EOF once it is complete.
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length);
    /// \brief True while a duplex scan still owes its back frame.
    bool backPending() const;
    /// \brief Moves on to the back frame, reading the rest of the card first if needed.
    SANE_Status startBack();
    /// \brief Stops the pass (ending the scan and ejecting the card) and drops what is left.
    void stop();
    /// \brief True while a frame of this card is still to be read.
    bool inProgress() const {
        return error_ == SANE_STATUS_GOOD && (delivered_ < geometry_.frameBytes() || backPending());
    }
    /// \brief True when the card would not leave the unit at the end of its pass.
    bool ejectFailed() const { return ejectFailed_; }
    const FrameGeometry &geometry() const { return geometry_; }

private:
    SANE_Status fetchPortion();
    SANE_Status fail(Outcome outcome);
    Outcome finishPass();

    Unit &unit_;
    const std::atomic<bool> &cancel_;
    ScanSettings settings_;
    FrameGeometry geometry_;
    FrameBuilder frontBuilder_, backBuilder_;
    std::vector<unsigned char> frontPortion_, backPortion_;
    std::vector<unsigned char> pending_;  ///< the current frame's bytes not yet read
    std::size_t pendingPos_ = 0;
    std::vector<unsigned char> back_;  ///< duplex: the back frame, built while the front streams
    long long delivered_ = 0;
    int linesFetched_ = 0;
    bool passDone_ = false;
    bool onBack_ = false;
    bool ejectFailed_ = false;
    SANE_Status error_ = SANE_STATUS_GOOD;
};

}  // namespace rlx::sane
