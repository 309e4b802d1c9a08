// CardSession.h: one card's way through the unit: draw, scan, stripe, eject, wait until taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "device/CDuplexScanner.h"
#include "rlx420.h"
#include "session/ScanStream.h"
#include "session/StatusTable.h"

namespace rlx::session {

/// \brief The session of one connection: what the library remembers about the card between
/// calls (the calibration loaded, an ejected card not yet taken, a scan under way). Every
/// result is RLX420_OK or a session result.
class CardSession {
public:
    CardSession(CDuplexScanner &device, const StatusTable &table);
    ~CardSession();
    CardSession(const CardSession &) = delete;
    CardSession &operator=(const CardSession &) = delete;

    int unitState(RLX420UnitState &state);
    int draw(int timeoutMs);
    int waitTaken(int timeoutMs);
    int eject();
    int keep();

    /// \brief A whole scan into the request's buffers: the raw frame or the card cut out of it;
    /// then the stripe read and the card moved when the request asks, the move also made when
    /// the scan fails; \p result says where the card is.
    int scan(const RLX420ScanRequest &request, const ScanShape &shape, RLX420ScanResult &result);
    /// \brief A portion scan whose end moves the card as \p then asks (a failed start, too).
    int scanBegin(const ScanShape &shape, int then, RLX420ScanResult &result);
    /// \brief The next rows; the last ones, or a failure, end the scan and move the card.
    int scanNext(std::uint8_t *front, std::uint8_t *back, int maxRows, int &rows);
    /// \brief Ends the portion scan and moves the card; or reports the move its end made.
    int scanEnd();

    int readStripe(bool raw, RLX420Track *tracks);
    int readIdentity(const std::filesystem::path &directory, std::uint8_t *record);
    /// \brief The SAM's identity and the card in the reader's field, with the decoded photo.
    int readChip(const std::filesystem::path &directory, RLX420Chip &chip);

private:
    /// The scan itself: the raw frame into the caller's buffers, or the card cut out of it.
    /// \p moved receives the result of the move the request asked for once the lines were in.
    /// \p linesIn tells whether every line came in (then the move was made).
    int scanImage(const RLX420ScanRequest &request, const ScanShape &shape,
                  RLX420ScanResult &result, int &moved, int &where, bool &linesIn);
    /// \brief What the request asks once every line is in: the stripe read, the card moved.
    int finishCard(const RLX420ScanRequest &request, int &where);
    /// \brief Moves the card as \p then asks; \p where receives an RLX420_PLACE_* value.
    int moveCard(int then, int &where);
    /// \brief moveCard() after a failed scan: a card that is no longer inside is left alone.
    int moveAfterFailure(int then, int &where);
    /// The portion scan's steps without the card's move.
    int beginStream(const ScanShape &shape, RLX420ScanResult &result);
    int nextRows(std::uint8_t *front, std::uint8_t *back, int maxRows, int &rows);
    int endStream();
    /// The raw frame into the request's buffers, with its progress calls.
    int scanFrame(const RLX420ScanRequest &request, const ScanShape &shape,
                  RLX420ScanResult &result);
    int loadCalibration();
    int place(int &where);
    /// \brief Learns from \p state whether the ejected card is gone. \return true when the
    /// slot shows no card awaiting removal.
    bool noteSlot(const RLX420UnitState &state);
    int waitForPlace(int timeoutMs, bool (*reached)(int place));
    /// \brief Polls \p look (a result; whether the wait is over) until it is over, fails, a
    /// cancel comes, or \p timeoutMs pass, which returns \p timedOut.
    int waitUntil(int timeoutMs, int timedOut, const std::function<int(bool &)> &look);

    CDuplexScanner &device_;
    StatusTable table_;
    bool calibrated_ = false;
    bool awaitingRemoval_ = false;
    /// The card ejected last was seen taken (by any look at the unit since its eject).
    bool ejectedTaken_ = false;
    /// The slot sensor was read after the last eject: what it holds is no older than the eject.
    bool sensorSinceEject_ = true;
    std::unique_ptr<ScanStream> stream_;
    int streamThen_ = RLX420_THEN_STAY;  ///< the portion scan's move at its end
    std::optional<int> moveReport_;      ///< a move the scan's end made, for IO_CardScanEnd()
    int unmoved_ = RLX420_THEN_STAY;     ///< a move asked for that failed: made again at a draw
};

/// \brief Fills the delivered frame's part of \p result.
void describeFrame(const ScanShape &shape, RLX420ScanResult &result);
/// \brief Fills \p result for a scan that delivered no image: no size, nothing found.
void describeNothing(RLX420ScanResult &result);

/// \brief Finds the card in the frame scanned into the request's buffers and writes it over
/// the frame, cropped, straightened or upright as \p request asks (with one output face's worth
/// of memory besides). \return RLX420_OK, RLX420_E_NO_CARD_FOUND or RLX420_E_PARTIAL_CARD.
int cutCard(const RLX420ScanRequest &request, const ScanShape &shape, RLX420ScanResult &result);

}  // namespace rlx::session
