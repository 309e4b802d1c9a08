// ScanEngine.cpp: the virtual unit's scan control, scan mode and line data.
#include <algorithm>

#include "sim/CommandRegistry.h"

namespace rlx::sim {

namespace {
Reply beginScan(UnitState &s, const Request &) {
    if (s.card != CardPosition::Inside) return statusReply(kStatusNoCard);
    s.scan.scanning = true;
    s.scan.data.clear();
    s.scan.readPosition = 0;
    ++s.scanCount;
    return statusReply(kStatusOk);
}

Reply cancelScan(UnitState &s, const Request &) {
    s.scan.scanning = false;
    s.scan.calibrating = false;
    s.scan.data.clear();
    s.scan.readPosition = 0;
    return statusReply(kStatusOk);
}

Reply startCalib(UnitState &s, const Request &) {
    s.scan.calibrating = true;
    return statusReply(kStatusOk);
}

Reply abortCalib(UnitState &s, const Request &) {
    s.scan.calibrating = false;
    return statusReply(kStatusOk);
}

Reply setScanMode(UnitState &s, const Request &r) {
    if (r.params.size() != 20) return statusReply(kStatusBadParam);
    for (std::size_t i = 0; i < s.scan.mode.size(); ++i) s.scan.mode[i] = r.word(i);
    return statusReply(kStatusOk);
}

Reply getScanMode(UnitState &s, const Request &) {
    Reply reply(24);
    putWord(reply.data(), kStatusOk);
    for (std::size_t i = 0; i < s.scan.mode.size(); ++i) putWord(reply.data() + 4 + 4 * i, s.scan.mode[i]);
    return reply;
}

Reply scanDataLength(UnitState &s, const Request &) {
    const std::size_t ready = s.scan.data.size() - s.scan.readPosition;
    return statusValueReply(kStatusOk, static_cast<std::uint32_t>(ready));
}

Reply readScanBlock(UnitState &s, const Request &r) {
    const std::size_t ready = s.scan.data.size() - s.scan.readPosition;
    const std::size_t count = std::min<std::size_t>(r.word(0), ready);
    const auto first = s.scan.data.begin() + static_cast<std::ptrdiff_t>(s.scan.readPosition);
    Reply reply(first, first + static_cast<std::ptrdiff_t>(count));
    s.scan.readPosition += count;
    return reply;
}
}  // namespace

void registerScanEngine(CommandRegistry &registry) {
    registry.add(0x0401, startCalib);
    registry.add(0x0402, abortCalib);
    registry.add(0x0501, beginScan);
    registry.add(0x0502, cancelScan);
    registry.add(0x0503, setScanMode);
    registry.add(0x0504, getScanMode);
    registry.add(0x0505, scanDataLength);
    registry.add(0x0506, readScanBlock);
}

}  // namespace rlx::sim
