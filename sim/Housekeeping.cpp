// Housekeeping.cpp: the virtual unit's card path, motor, cleaning cycle and status words.
#include "sim/CardMotor.h"
#include "sim/CardPile.h"
#include "sim/CommandRegistry.h"

namespace rlx::sim {

namespace {
// A cleaning cycle keeps the unit busy for this many status queries.
constexpr int kCleaningPolls = 3;

// The bits combine: a unit waiting for a card shows only the suck bit, while one pulling a card in
// shows motor and suck together.
std::uint32_t deviceStatusValue(const UnitState &s) {
    std::uint32_t value = 0;
    if (s.cleaningPollsLeft > 0) value |= kDeviceBusyCleaning;
    if (s.motorRunning || s.move.motion != Motion::None) value |= kDeviceBusyMotor;
    if (s.drawing || s.move.motion == Motion::Draw) value |= kDeviceBusySuck;
    if (s.firmware.programming) value |= kDeviceBusyProgramming;
    return value;
}

// Ends whatever is under way but leaves the card where it is. The bin count, scan count, chip
// identity and version text also survive.
Reply reset(UnitState &s, const Request &) {
    s.drawing = false;
    // This one-argument stopMotor acts on the card's movement. The handler of the same name
    // further down only clears the motorRunning flag.
    stopMotor(s);
    s.motorRunning = false;
    s.cleaningPollsLeft = 0;
    s.scan.scanning = false;
    s.scan.calibrating = false;
    s.firmware.programming = false;
    s.firmware.image.clear();
    s.rfid.readerOn = false;
    ++s.resets;
    return statusReply(kStatusOk);
}

Reply scanCount(UnitState &s, const Request &) {
    return statusValueReply(kStatusOk, s.scanCount);
}

Reply startSuck(UnitState &s, const Request &) {
    // Tested before the movement, so a card counted as inside gets this status even while the
    // motor is moving it.
    if (s.card == CardPosition::Inside) return statusReply(kStatusCardInside);
    // A card on its way in or out is the motor's until it stops.
    if (s.move.motion != Motion::None) return statusReply(kStatusBusy);
    if (s.card == CardPosition::AtSlot) {
        drawIn(s);
    } else {
        // The answer is OK at once although no card has moved; the host sees the wait as the suck
        // bit in the device status.
        s.drawing = true;  // waits for a card to be offered
    }
    return statusReply(kStatusOk);
}

Reply cancelSuck(UnitState &s, const Request &) {
    s.drawing = false;
    // Only a draw is halted. A card on its way out keeps moving, and cancelling with nothing to
    // cancel still answers OK.
    if (s.move.motion == Motion::Draw) stopMotor(s);
    return statusReply(kStatusOk);
}

Reply deviceStatus(UnitState &s, const Request &) {
    // The value is taken before the countdown drops, so a cycle set to 3 reads busy on three
    // queries and clear on the fourth.
    const std::uint32_t value = deviceStatusValue(s);
    if (s.cleaningPollsLeft > 0) --s.cleaningPollsLeft;
    return statusValueReply(kStatusOk, value);
}

Reply sensorStatus(UnitState &s, const Request &) {
    std::uint32_t value = 0;
    // With slotSeenEmpty set, one query reports the slot empty even if a card lies there. Any
    // query clears the flag, so the next one shows the card.
    if (s.card == CardPosition::AtSlot && !s.slotSeenEmpty) value |= kSensorSlot;
    s.slotSeenEmpty = false;
    if (s.card == CardPosition::Inside) value |= kSensorPath;
    // 49 cards leave the bit clear and the 50th sets it. The bit only informs: confiscate does not
    // refuse a card because of it.
    if (s.binCount >= 50) value |= kSensorBinFull;
    return statusValueReply(kStatusOk, value);
}

Reply cardStatus(UnitState &s, const Request &) {
    return statusValueReply(kStatusOk, static_cast<std::uint32_t>(s.card));
}

Reply startClean(UnitState &s, const Request &) {
    // The rollers are cleaned with a cleaning card, never with a customer's card inside.
    if (s.card == CardPosition::Inside) return statusReply(kStatusCardInside);
    // Starting again during a cycle sets the count back to the full three queries.
    s.cleaningPollsLeft = kCleaningPolls;
    return statusReply(kStatusOk);
}

Reply cancelClean(UnitState &s, const Request &) {
    s.cleaningPollsLeft = 0;
    return statusReply(kStatusOk);
}

Reply confiscate(UnitState &s, const Request &) {
    // A card still at the slot cannot be confiscated; it has to be drawn in first.
    if (s.card != CardPosition::Inside) return statusReply(kStatusNoCard);
    s.card = CardPosition::Confiscated;
    ++s.binCount;
    slotEmptied(s);
    return statusReply(kStatusOk);
}

Reply eject(UnitState &s, const Request &) {
    if (s.card != CardPosition::Inside) return statusReply(kStatusNoCard);
    // The scan is ended before the card leaves the path. A calibration flag is left as it is.
    s.scan.scanning = false;
    ejectOut(s);
    return statusReply(kStatusOk);
}

Reply startMotor(UnitState &s, const Request &r) {
    s.motorRunning = true;
    s.motorParam = r.word(0);
    return statusReply(kStatusOk);
}

// Leaves any card movement alone, so the motor bit can stay set in the device status after this
// answers OK.
Reply stopMotor(UnitState &s, const Request &) {
    s.motorRunning = false;
    return statusReply(kStatusOk);
}
}  // namespace

// The codes are what the host sends, so changing one breaks its callers. Each handler must keep
// the shared signature of unit state and request.
void registerHousekeeping(CommandRegistry &registry) {
    registry.add(0x0001, reset);
    registry.add(0x0101, scanCount);
    registry.add(0x0102, startSuck);
    registry.add(0x0103, cancelSuck);
    registry.add(0x0201, deviceStatus);
    registry.add(0x0204, sensorStatus);
    registry.add(0x0205, cardStatus);
    registry.add(0x0301, startClean);
    registry.add(0x0302, cancelClean);
    registry.add(0x0601, confiscate);
    registry.add(0x0602, eject);
    registry.add(0x1001, startMotor);
    registry.add(0x1002, stopMotor);
}

}  // namespace rlx::sim
