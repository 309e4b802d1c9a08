// Pace.cpp: reading the virtual unit's pace and the time it spends on a card.
#include "sim/Pace.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/Numbers.h"
#include "platform/Log.h"
#include "sim/CardFaces.h"
#include "sim/ScanLines.h"

namespace rlx::sim {

// Turns the pace setting into a rate with motor times, and a pace into seconds per card. A rate of
// zero, below zero or NaN fails the test in atRate and gives the unpaced default.
Pace Pace::atRate(double bytesPerSecond) {
    if (!(bytesPerSecond > 0)) return {};
    return {bytesPerSecond, kDrawMs, kEjectMs};
}

Pace paceFromEnvironment() {
    const char *text = std::getenv("RLX420_SIM_PACE");
    if (text == nullptr || text[0] == '\0') return {};
    const std::string_view value = text;
    if (value == "usb2") return Pace::atRate(kUsb2BytesPerSecond);
    // Infinity, NaN and negative rates fall through to the warning, while 0 passes and atRate
    // makes it unpaced.
    if (const auto rate = parseNumber<double>(value); rate && std::isfinite(*rate) && *rate >= 0)
        return Pace::atRate(*rate);
    log::warning(log::Category::Sim,
                 "RLX420_SIM_PACE='%s' is not 0, usb2 or a rate in bytes per second; unpaced",
                 text);
    return {};
}

double unitSecondsForCard(const Pace &pace, std::uint32_t imageMode) {
    if (!pace.paced()) return 0;
    const double bytes = static_cast<double>(scanLineBytes(imageMode)) * kCardLines;
    // At usb2 a colour card takes (400 + 300) / 1000 = 0.7 s of motor time plus about 0.45 s of
    // lines.
    return (pace.drawMs + pace.ejectMs) / 1000.0 + bytes / pace.bytesPerSecond;
}

}  // namespace rlx::sim
