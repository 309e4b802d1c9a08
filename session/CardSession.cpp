// CardSession.cpp: the card's moves and waits, in the one order every host gets.
#include "session/CardSession.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/Log.h"
#include "rfid/IdentityRead.h"
#include "session/Cancel.h"
#include "session/Results.h"
#include "session/Waits.h"

namespace rlx::session {

namespace {
constexpr std::uint32_t kTracks = RLX420_TRACKS;
}  // namespace

// The device is held by reference and must outlive the session; the status table is copied.
CardSession::CardSession(CDuplexScanner &device, const StatusTable &table)
    : device_(device), table_(table) {}

// Destroying stream_ ends a scan still under way, which sends a command, so the device must still
// be usable at this point.
CardSession::~CardSession() = default;

int CardSession::unitState(RLX420UnitState &state) {
    std::uint32_t device = 0, sensor = 0, card = 0;
    if (const std::int32_t r = device_.GetDeviceStatus(&device); r != 0) return unitFailure(r);
    if (const std::int32_t r = device_.GetSensorStatus(&sensor); r != 0) return unitFailure(r);
    if (const std::int32_t r = device_.GetCardStatus(&card); r != 0) return unitFailure(r);
    state = table_.name(device, sensor, card);
    noteSlot(state);
    return RLX420_OK;
}

bool CardSession::noteSlot(const RLX420UnitState &state) {
    // The slot sensor may have seen the ejected card go even when the card status, read at
    // another exchange, already shows the next card laid in its place.
    const bool sensorSaysGone = state.cardAtSlot == 0 && state.cardInPath == 0;
    const bool taken = state.place != RLX420_PLACE_AT_SLOT || (sensorSaysGone && sensorSinceEject_);
    if (taken && awaitingRemoval_) {
        awaitingRemoval_ = false;
        ejectedTaken_ = true;
    }
    return taken;
}

// Costs one command where unitState needs three, which suits polling. The zeros fill in for the
// device and sensor words, so only the place is taken from the answer. On failure the argument is
// left alone.
int CardSession::place(int &where) {
    std::uint32_t card = 0;
    if (const std::int32_t r = device_.GetCardStatus(&card); r != 0) return unitFailure(r);
    where = table_.name(0, 0, card).place;
    return RLX420_OK;
}

int CardSession::waitUntil(int timeoutMs, int timedOut, const std::function<int(bool &)> &look) {
    int result = RLX420_OK;
    const WaitEnd end = pollUntil(timeoutMs, [&] {
        bool reached = false;
        result = look(reached);
        if (result != RLX420_OK) return WaitEnd::Failed;
        return reached ? WaitEnd::Reached : WaitEnd::TimedOut;
    });
    switch (end) {
        case WaitEnd::Reached:
            return RLX420_OK;
        case WaitEnd::Cancelled:
            return RLX420_E_CANCELLED;
        case WaitEnd::Failed:
            return result;
        default:
            return timedOut;
    }
}

int CardSession::waitForPlace(int timeoutMs, bool (*reached)(int place)) {
    // The callers name the timeout for what they waited for.
    return waitUntil(timeoutMs, RLX420_E_NO_CARD, [&](bool &there) {
        int where = RLX420_PLACE_UNKNOWN;
        const int r = place(where);
        there = r == RLX420_OK && reached(where);
        return r;
    });
}

int CardSession::waitTaken(int timeoutMs) {
    if (timeoutMs < 0) return RLX420_E_INVALID;
    // A cancel made before this call, which no call has seen, stops it before it looks.
    if (takeCancel()) return RLX420_E_CANCELLED;
    // A look at the unit may have seen the card go already; the slot may hold the next card
    // since, which is no sign the ejected one is still there.
    if (ejectedTaken_) return RLX420_OK;
    const int result = waitUntil(timeoutMs, RLX420_E_NOT_TAKEN, [&](bool &taken) {
        std::uint32_t sensor = 0, card = 0;
        if (const std::int32_t r = device_.GetSensorStatus(&sensor); r != 0) return unitFailure(r);
        if (const std::int32_t r = device_.GetCardStatus(&card); r != 0) return unitFailure(r);
        taken = noteSlot(table_.name(0, sensor, card));
        return RLX420_OK;
    });
    if (result == RLX420_OK) awaitingRemoval_ = false;
    return result;
}

int CardSession::draw(int timeoutMs) {
    if (timeoutMs < 0) return RLX420_E_INVALID;
    if (stream_) return RLX420_E_SEQUENCE;
    // A cancel made before this call, which no call has seen, stops it before anything moves.
    if (takeCancel()) return RLX420_E_CANCELLED;
    moveReport_.reset();
    // A card the last scan could not move as asked is still inside: it is moved again, never
    // taken for the next card.
    if (unmoved_ != RLX420_THEN_STAY) {
        log::debug(log::Category::Session, "the last card did not leave as asked; moving it again");
        int where = RLX420_PLACE_UNKNOWN;
        if (const int r = moveAfterFailure(unmoved_, where); r != RLX420_OK) return r;
        unmoved_ = RLX420_THEN_STAY;
    }
    const auto started = Clock::now();
    const auto remainingMs = [&] {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return std::max(0, timeoutMs - static_cast<int>(spent.count()));
    };
    // The card ejected last is still at the slot: drawing now would take it back in.
    if (awaitingRemoval_) {
        log::debug(log::Category::Session, "waiting for the ejected card to be taken");
        if (const int r = waitTaken(timeoutMs); r != RLX420_OK) return r;
    }
    int where = RLX420_PLACE_UNKNOWN;
    if (const int r = place(where); r != RLX420_OK) return r;
    if (where == RLX420_PLACE_INSIDE) return RLX420_OK;
    const bool atSlot = where == RLX420_PLACE_AT_SLOT;
    if (!atSlot && timeoutMs == 0) return RLX420_E_NO_CARD;
    if (const std::int32_t r = device_.StartSuckCard(); r != 0) {
        log::debug(log::Category::Session, "the unit did not start drawing the card in (%d)", r);
        return unitFailure(r);
    }
    const int limitMs = atSlot ? std::max(remainingMs(), RLX420_DRAW_MOTOR_MS) : remainingMs();
    log::debug(log::Category::Session, "drawing a card in, waiting up to %d ms", limitMs);
    const int r = waitForPlace(limitMs, [](int place) { return place == RLX420_PLACE_INSIDE; });
    // A draw left waiting would take the next card anyone lays at the slot.
    if (r != RLX420_OK) device_.CancelSuckCard();
    return r;
}

int CardSession::eject() {
    if (stream_ && !stream_->finished()) endStream();
    if (const std::int32_t r = device_.EjectCard(); r != 0) {
        int where = RLX420_PLACE_UNKNOWN;
        const bool stuck = place(where) == RLX420_OK && where == RLX420_PLACE_INSIDE;
        unitFailure(r);
        return stuck ? RLX420_E_JAMMED : RLX420_E_UNIT;
    }
    awaitingRemoval_ = true;
    ejectedTaken_ = false;
    unmoved_ = RLX420_THEN_STAY;
    // The slot sensor holds a card's leaving until it is read, and the one it holds now may be
    // older than this card's coming out (the card before it taken, this one drawn in): it is
    // read once now, before anyone can reach the card, so that only a leaving after the eject
    // counts as this card taken. Unread, the sensor is not believed until the next eject: only
    // the card status can then tell the card went.
    std::uint32_t heldLeaving = 0;
    sensorSinceEject_ = device_.GetSensorStatus(&heldLeaving) == 0;
    if (!sensorSinceEject_)
        log::debug(log::Category::Session, "the slot sensor was not read after the eject");
    return RLX420_OK;
}

int CardSession::keep() {
    if (stream_ && !stream_->finished()) endStream();
    if (const std::int32_t r = device_.ConfiscateCard(); r != 0) return unitFailure(r);
    awaitingRemoval_ = false;
    unmoved_ = RLX420_THEN_STAY;
    return RLX420_OK;
}

int CardSession::moveCard(int then, int &where) {
    switch (then) {
        case RLX420_THEN_EJECT: {
            const int r = eject();
            where = r == RLX420_OK         ? RLX420_PLACE_AT_SLOT
                    : r == RLX420_E_JAMMED ? RLX420_PLACE_INSIDE
                                           : RLX420_PLACE_UNKNOWN;
            if (r != RLX420_OK) unmoved_ = then;
            return r;
        }
        case RLX420_THEN_KEEP: {
            const int r = keep();
            where = r == RLX420_OK ? RLX420_PLACE_KEPT : RLX420_PLACE_UNKNOWN;
            if (r != RLX420_OK) unmoved_ = then;
            return r;
        }
        default:
            where = RLX420_PLACE_INSIDE;
            return RLX420_OK;
    }
}

int CardSession::moveAfterFailure(int then, int &where) {
    if (then == RLX420_THEN_STAY) {
        where = RLX420_PLACE_INSIDE;
        return RLX420_OK;
    }
    // A scan can fail with no card inside (none was drawn in, or it fell out of the path):
    // then there is nothing to move, and an eject of nothing would only fail.
    int now = RLX420_PLACE_UNKNOWN;
    if (place(now) == RLX420_OK && now != RLX420_PLACE_INSIDE && now != RLX420_PLACE_UNKNOWN) {
        where = now;
        return RLX420_OK;
    }
    log::debug(log::Category::Session, "the scan failed; the card %s as the request asked",
               then == RLX420_THEN_EJECT ? "is ejected" : "is kept");
    return moveCard(then, where);
}

// Read once per session, by the first scanBegin. Only success is remembered, so a failed read is
// tried again at the next scan. The block itself is dropped on return.
int CardSession::loadCalibration() {
    if (calibrated_) return RLX420_OK;
    std::vector<std::uint8_t> block(RLX420_CALIB_BYTES);
    std::uint32_t unitStatus = 0;
    const std::int32_t r = device_.ReadCalibration(block.data(), unitStatus);
    if (r != 0 || unitStatus != 0) {
        log::error(log::Category::Session,
                   "the unit's calibration could not be read (result %d, unit status %u); no "
                   "image is made without it",
                   r, unitStatus);
        // The command's own result takes precedence over the unit's status: with result 0 and
        // status 5, 5 is recorded. The caller gets the more specific calibration code instead of
        // RLX420_E_UNIT.
        unitFailure(r != 0 ? r : static_cast<std::int32_t>(unitStatus));
        return RLX420_E_CALIBRATION;
    }
    calibrated_ = true;
    return RLX420_OK;
}

void describeFrame(const ScanShape &shape, RLX420ScanResult &result) {
    result.width = shape.width();
    result.height = shape.rows();
    result.bytesPerPixel = shape.bytesPerPixel();
    result.dpi = shape.dpi;
    result.orientation = RLX420_ORIENTATION_AS_FED;
    result.facesSwapped = 0;
    result.orientationCue = RLX420_CUE_NONE;
    result.angleDegrees = 0;
    result.widthMm = shape.width() * RLX420_MM_PER_INCH / shape.dpi;
    result.heightMm = shape.rows() * RLX420_MM_PER_INCH / shape.dpi;
    for (auto &corner : result.corners) corner[0] = corner[1] = 0;
}

// The size member survives the reset; everything else returns to its empty value.
void describeNothing(RLX420ScanResult &result) {
    const unsigned int size = result.size;
    result = RLX420ScanResult{};
    result.size = size;
}

int CardSession::beginStream(const ScanShape &shape, RLX420ScanResult &result) {
    if (stream_) return RLX420_E_SEQUENCE;
    if (const int r = loadCalibration(); r != RLX420_OK) return r;
    auto stream = std::make_unique<ScanStream>(device_, shape);
    if (const int r = stream->begin(); r != RLX420_OK) return r;
    stream_ = std::move(stream);
    describeFrame(shape, result);
    return RLX420_OK;
}

int CardSession::nextRows(std::uint8_t *front, std::uint8_t *back, int maxRows, int &rows) {
    rows = 0;
    if (!stream_) return RLX420_E_SEQUENCE;
    // A cancel made since the last portion, which no call has seen, stops the scan here.
    const int r = takeCancel() ? RLX420_E_CANCELLED : stream_->next(front, back, maxRows, rows);
    if (r != RLX420_OK || stream_->finished()) stream_.reset();
    return r;
}

int CardSession::endStream() {
    if (!stream_) return RLX420_OK;
    const int r = stream_->end();
    stream_.reset();
    return r;
}

int CardSession::scanBegin(const ScanShape &shape, int then, RLX420ScanResult &result) {
    if (stream_) return RLX420_E_SEQUENCE;
    moveReport_.reset();
    const int r = beginStream(shape, result);
    if (r != RLX420_OK) {
        describeNothing(result);
        result.moveResult = moveAfterFailure(then, result.cardPlace);
        return r;
    }
    streamThen_ = then;
    result.cardPlace = RLX420_PLACE_INSIDE;
    result.moveResult = RLX420_OK;
    return RLX420_OK;
}

int CardSession::scanNext(std::uint8_t *front, std::uint8_t *back, int maxRows, int &rows) {
    const int r = nextRows(front, back, maxRows, rows);
    if (streamThen_ == RLX420_THEN_STAY) return r;
    // The scan ended by itself: the card moves now, and IO_CardScanEnd() reports how that went.
    int where = RLX420_PLACE_UNKNOWN;
    if (r != RLX420_OK) {
        moveReport_ = moveAfterFailure(streamThen_, where);
        streamThen_ = RLX420_THEN_STAY;
    } else if (stream_ && stream_->rowsDelivered() == stream_->shape().rows()) {
        // Every row is out: the unit's scan ends and the card leaves while the host takes the
        // last rows; the next call still answers 0 rows, as for any host.
        const int ended = stream_->end();
        const int moved = moveCard(streamThen_, where);
        moveReport_ = ended != RLX420_OK ? ended : moved;
        streamThen_ = RLX420_THEN_STAY;
    }
    return r;
}

int CardSession::scanEnd() {
    if (!stream_) {
        const int reported = moveReport_.value_or(RLX420_OK);
        moveReport_.reset();
        return reported;
    }
    const int r = endStream();
    int where = RLX420_PLACE_UNKNOWN;
    const int moved = moveCard(streamThen_, where);
    streamThen_ = RLX420_THEN_STAY;
    return r != RLX420_OK ? r : moved;
}

int CardSession::scanFrame(const RLX420ScanRequest &request, const ScanShape &shape,
                           RLX420ScanResult &result) {
    std::uint8_t *front = request.front, *back = request.back;
    if (const int r = beginStream(shape, result); r != RLX420_OK) return r;
    const int total = shape.rows();
    int done = 0;
    for (;;) {
        int rows = 0;
        const std::size_t at = static_cast<std::size_t>(done) * shape.rowBytes();
        const int r = nextRows(front + at, back + at, total - done, rows);
        if (r != RLX420_OK) return r;
        if (rows == 0) return RLX420_OK;
        done += rows;
        if (request.progress != nullptr && request.progress(done, total, request.user) != 0) {
            endStream();
            return RLX420_E_CANCELLED;
        }
    }
}

int CardSession::scan(const RLX420ScanRequest &request, const ScanShape &shape,
                      RLX420ScanResult &result) {
    // Another scan holds the unit: this request is refused and nothing moves.
    if (stream_) {
        describeNothing(result);
        result.cardPlace = RLX420_PLACE_INSIDE;
        return RLX420_E_SEQUENCE;
    }
    moveReport_.reset();
    int moved = RLX420_OK, where = RLX420_PLACE_INSIDE;
    bool linesIn = false;
    // A cancel made before this call, which no call has seen, stops the scan before it begins;
    // the card still goes where the request asked.
    const int r = takeCancel() ? RLX420_E_CANCELLED
                               : scanImage(request, shape, result, moved, where, linesIn);
    // A scan that delivered no image (stopped, or no card cut out of the frame) must not
    // describe the frame it began as if it had been delivered.
    if (r != RLX420_OK) describeNothing(result);
    // A scan that failed before its last line still leaves the card as the request asked.
    if (!linesIn) moved = moveAfterFailure(request.then, where);
    result.cardPlace = where;
    result.moveResult = moved;
    // Once the lines were in, a card that could not be moved as asked is the more pressing
    // news; the image, when one was made, is still described. Before, the scan's failure is.
    return linesIn && moved != RLX420_OK ? moved : r;
}

int CardSession::finishCard(const RLX420ScanRequest &request, int &where) {
    if (request.tracks != nullptr) readStripe(false, request.tracks);
    return moveCard(request.then, where);
}

int CardSession::scanImage(const RLX420ScanRequest &request, const ScanShape &shape,
                           RLX420ScanResult &result, int &moved, int &where, bool &linesIn) {
    // A card is found in the whole frame, scanned into the caller's buffers and cut there.
    if (const int r = scanFrame(request, shape, result); r != RLX420_OK) return r;
    // Every line is in: the card can leave while it is cut, which takes no longer than the motor.
    linesIn = true;
    moved = finishCard(request, where);
    return request.card == RLX420_CARD_FRAME ? RLX420_OK : cutCard(request, shape, result);
}

int CardSession::readStripe(bool raw, RLX420Track *tracks) {
    for (std::uint32_t number = 1; number <= kTracks; ++number) {
        RLX420Track &track = tracks[number - 1];
        track = RLX420Track{};
        std::uint32_t length = 0;
        track.result = raw ? device_.GetMagcardRawDataLength(number, &length)
                           : device_.GetMagcardDataLength(number, &length);
        if (track.result != 0) continue;
        if (length > RLX420_TRACK_MAX_BYTES) {
            log::warning(log::Category::Session,
                         "track %u: the unit reports %u bytes; at most %d taken", number, length,
                         RLX420_TRACK_MAX_BYTES);
            track.result = RLX420_E_UNIT;
            continue;
        }
        std::vector<std::uint8_t> buffer(RLX420_REPLY_BUFFER_BYTES(length));
        track.result = raw ? device_.GetMagcardRawData(number, buffer.data(), &length)
                           : device_.GetMagcardData(number, buffer.data(), &length);
        if (track.result != 0) continue;
        std::copy_n(buffer.data() + RLX420_REPLY_HEAD_BYTES, length, track.data);
        track.length = length;
    }
    return RLX420_OK;
}

// Translates the reader's codes into session results. Codes not listed are treated as the unit's
// own and recorded by unitFailure.
int CardSession::readIdentity(const std::filesystem::path &directory, std::uint8_t *record) {
    bool written = false;
    const std::int32_t r = rfid::readRfidInfo(device_, record, directory, written);
    switch (r) {
        case RLX420_OK:
            // A card of a type the reader does not know leaves nothing behind.
            return written ? RLX420_OK : RLX420_E_NO_CARD;
        case RLX420_IDCARD_NO_CARD:
            return RLX420_E_NO_CARD;
        case RLX420_IDCARD_PHOTO_FAILED:
            return RLX420_E_FILE;
        case RLX420_IDCARD_DECODE_FAILED:
            return RLX420_E_DECODER;
        default:
            return unitFailure(r);
    }
}

}  // namespace rlx::session
