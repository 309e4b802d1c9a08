// CardScan.h: one card's pass through the unit, delivered as one frame or two (duplex).
#pragma once

#include <sane/sane.h>

#include <cstddef>
#include <vector>

#include "sane/Cancel.h"
#include "sane/Geometry.h"

namespace rlx::sane {

/// \brief Has the session draw a card in, streams the first face's rows as the unit delivers
/// them, keeps the back for the second frame of a duplex scan, and ends the session's scan
/// once every row the window needs is in (the session then ejects the card).
class CardScan {
public:
    CardScan(const ScanSettings &settings, CancelRequest &cancel);
    ~CardScan();
    CardScan(const CardScan &) = delete;
    CardScan &operator=(const CardScan &) = delete;

    /// \brief Has a card drawn in (waiting up to \p cardWaitMs) and starts its scan.
    SANE_Status begin(int cardWaitMs);
    /// \brief The frame's next bytes; SANE_STATUS_EOF once it is complete.
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length);
    /// \brief True while a duplex scan still owes its back frame.
    bool backPending() const;
    /// \brief Moves on to the back frame, taking the rest of the card's rows first if needed.
    SANE_Status startBack();
    /// \brief Ends the pass: the scan ended, the card ejected, unread frames dropped.
    void stop();
    /// \brief True while a frame of this card is still to be read.
    bool inProgress() const {
        return error_ == SANE_STATUS_GOOD && (delivered_ < geometry_.frameBytes() || backPending());
    }
    /// \brief True while stopping the pass needs the unit: its scan runs, or owes its end.
    bool holdsUnit() const { return scanning_; }
    const FrameGeometry &geometry() const { return geometry_; }

private:
    /// For a card form other than the raw frame: the whole card scanned and cut out at once,
    /// the card ejected, and its faces held as the frames to hand out.
    SANE_Status scanWholeCard();
    SANE_Status fetchRows();
    void appendRows(const std::vector<unsigned char> &rows, int count,
                    std::vector<unsigned char> &out) const;
    /// Ends the pass with \p status: the unit's scan ended and the card ejected.
    SANE_Status fail(SANE_Status status);
    /// The card leaves: the session's portion scan ended, which moves the card.
    void finishPass();
    /// Notes how the session's move of the card went (a result of IO_CardEject()'s kind): a
    /// card stuck inside is what the pass reports.
    void noteMove(int result);
    /// Notes a session result; true when it is RLX420_OK.
    bool succeeded(const char *what, int result);

    CancelRequest &cancel_;
    ScanSettings settings_;
    FrameGeometry geometry_;
    int frameWidth_ = 0;   ///< pixels of a row the library delivers
    int rowsFetched_ = 0;  ///< rows of each face taken from the library so far
    std::vector<unsigned char> frontRows_, backRows_;  ///< one portion of each face
    std::vector<unsigned char> pending_;               ///< the current frame's bytes not yet read
    std::size_t pendingPos_ = 0;
    std::vector<unsigned char> back_;  ///< duplex: the back frame, built while the front streams
    long long delivered_ = 0;
    bool scanning_ = false;  ///< the library's portion scan is under way, or owes its end
    bool onBack_ = false;
    bool jammed_ = false;  ///< the eject found the card stuck inside
    SANE_Status error_ = SANE_STATUS_GOOD;
};

}  // namespace rlx::sane
