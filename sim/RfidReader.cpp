// RfidReader.cpp: the virtual unit's contactless reader.
#include "sim/CommandRegistry.h"

namespace rlx::sim {

namespace {
Reply startRfid(UnitState &s, const Request &) {
    s.rfid.readerOn = true;
    return statusReply(kStatusOk);
}

Reply stopRfid(UnitState &s, const Request &) {
    s.rfid.readerOn = false;
    return statusReply(kStatusOk);
}

Reply haltCard(UnitState &s, const Request &r) {
    if (!s.rfid.readerOn || r.params.size() != 32) return statusReply(kStatusSequence);
    return statusReply(kStatusOk);
}
}  // namespace

void registerRfidReader(CommandRegistry &registry) {
    registry.add(0x0C01, startRfid);
    registry.add(0x0C02, stopRfid);
    registry.add(0x0C04, haltCard);
}

}  // namespace rlx::sim
