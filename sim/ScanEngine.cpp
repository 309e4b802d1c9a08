// ScanEngine.cpp: the virtual unit's scan control, scan mode and line data.
#include <algorithm>
#include <cmath>

#include "scan/FailureMarker.h"
#include "sim/CommandRegistry.h"
#include "sim/ScanLines.h"
#include "sim/UnitCalibration.h"

namespace rlx::sim {

namespace {
// Serves the scan, mode and calibration commands from the state held in UnitState. setScanMode
// stores the mode, beginScan builds the whole scan in memory and starts its clock, scanDataLength
// reports what is ready, and readScanBlock hands it out and advances the read position. The length
// query and the read both go through readyBytes, so a line rate holds both back alike. cancelScan
// drops the buffered lines.
void resetScan(ScanState &scan) {
    scan.scanning = false;
    scan.data.clear();
    scan.data.shrink_to_fit();
    scan.readPosition = 0;
}

/// Bytes the sensors have delivered so far, all of them unless the line rate holds them back.
std::size_t producedBytes(const ScanState &scan) {
    if (scan.linesPerSecond <= 0 || scan.lineBytes == 0) return scan.data.size();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - scan.startedAt).count();
    // Only whole lines count: at 1000 lines per second, 2.5 ms after the start gives 2 lines. The
    // minimum below stops the growth at the end of the scan.
    const auto lines = static_cast<std::size_t>(std::floor(seconds * scan.linesPerSecond));
    return std::min(scan.data.size(), lines * scan.lineBytes);
}

std::size_t readyBytes(const ScanState &scan) {
    return producedBytes(scan) - std::min(producedBytes(scan), scan.readPosition);
}

Reply beginScan(UnitState &s, const Request &) {
    // Checked before anything is changed, so a refused begin leaves the earlier scan and its
    // counters as they were. The white and dark targets need no card.
    if (s.scan.target == ScanTarget::Card && s.card != CardPosition::Inside)
        return statusReply(kStatusNoCard);
    // The lines' clock starts as the command comes: making them here is the simulation's cost,
    // not the unit's.
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t imageMode = s.scan.mode[1];
    const CardFaces *card = s.scan.target == ScanTarget::Card ? &framesOfCardInside(s) : nullptr;
    s.scan.data = scanLines(s.scan.target, imageMode, card);
    // Must be set before the rate below, which divides by it; producedBytes also uses it to turn
    // lines into bytes.
    s.scan.lineBytes = scanLineBytes(imageMode);
    // Under a pace the lines come at the wire's rate, as from a card moving past the sensors.
    if (s.pace.paced()) s.scan.linesPerSecond = s.pace.bytesPerSecond / s.scan.lineBytes;
    s.scan.readPosition = 0;
    s.scan.scanning = true;
    s.scan.startedAt = started;
    // The faults name blocks and queries by number, so both counts restart with the scan while the
    // faults themselves stay set.
    s.scan.blocksRead = 0;
    s.scan.lengthQueries = 0;
    ++s.scanCount;
    return statusReply(kStatusOk);
}

Reply cancelScan(UnitState &s, const Request &) {
    // Mode, target, line rate and faults survive a cancel; only the buffer, the read position and
    // the two flags go back.
    resetScan(s.scan);
    s.scan.calibrating = false;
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
    // Five 32-bit words; any other size is refused before the first word is stored, so the mode is
    // never half replaced. A scan already begun keeps its lines, since the mode is read at the
    // begin.
    if (r.params.size() != 20) return statusReply(kStatusBadParam);
    for (std::size_t i = 0; i < s.scan.mode.size(); ++i) s.scan.mode[i] = r.word(i);
    return statusReply(kStatusOk);
}

Reply getScanMode(UnitState &s, const Request &) {
    // A status word and the five mode words: word i lands at 4 + 4 * i, so imageModeA is at offset
    // 8.
    Reply reply(24);
    putWord(reply.data(), kStatusOk);
    for (std::size_t i = 0; i < s.scan.mode.size(); ++i)
        putWord(reply.data() + 4 + 4 * i, s.scan.mode[i]);
    return reply;
}

Reply scanDataLength(UnitState &s, const Request &) {
    ScanState &scan = s.scan;
    if (!scan.scanning)
        return statusValueReply(s.card == CardPosition::Inside ? kStatusSequence : kStatusNoCard,
                                0);
    // The number is taken before counting up: with lengthFailsFromQuery at 2, queries 0 and 1
    // succeed and the third and later ones fail. Queries outside a scan are not counted.
    const std::size_t query = scan.lengthQueries++;
    if (scan.lengthFailsFromQuery && query >= *scan.lengthFailsFromQuery)
        return statusValueReply(scan.lengthFailureStatus, 0);
    // The shortfall is capped at what is ready, so 100 ready bytes with a shortfall of 300 report
    // 0 rather than a wrapped huge number.
    const std::size_t ready = readyBytes(scan);
    return statusValueReply(
        kStatusOk, static_cast<std::uint32_t>(ready - std::min(ready, scan.readyShortfall)));
}

Reply readScanBlock(UnitState &s, const Request &r) {
    ScanState &scan = s.scan;
    // Taken once, since more lines may become ready meanwhile and the copy and the advance must
    // agree. A request for 4096 with 1000 ready gets 1000 bytes, and with nothing ready an empty
    // reply; no status word precedes the data.
    const std::size_t count = std::min<std::size_t>(r.word(0), readyBytes(scan));
    const auto first = scan.data.begin() + static_cast<std::ptrdiff_t>(scan.readPosition);
    Reply reply(first, first + static_cast<std::ptrdiff_t>(count));
    scan.readPosition += count;
    // A block the unit could not scan properly still goes out, flagged by the marker.
    if (scan.markerInBlock == scan.blocksRead && count >= kFailureMarkerFromEnd)
        std::copy(kFailureMarker.begin(), kFailureMarker.end(),
                  reply.end() - kFailureMarkerFromEnd);
    // Counted after the marker test, so the first block is number 0; an empty reply counts too.
    ++scan.blocksRead;
    return reply;
}
}  // namespace

void registerScanEngine(CommandRegistry &registry) {
    registry.add(0x0202, calibrationBlockReply);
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
