// Pace.h: how fast the virtual unit works: the rate its lines become ready and its motor's moves.
#pragma once

#include <cstdint>

namespace rlx::sim {

/// USB 2.0 high speed signals 480 Mbit/s, and a bulk endpoint carries at most 13 packets of 512
/// bytes a 125 us microframe (53.2 MB/s); host controllers sustain about 40 MB/s of that once
/// their scheduling and the device's FIFO turnaround are paid. A colour card (18.1 MB) then takes
/// 0.45 s on the wire, a gray one (6.0 MB) 0.15 s.
inline constexpr double kUsb2BytesPerSecond = 40e6;
/// The motor moves an 85.6 mm card from the slot into the imaging path, or back out, at about
/// 0.3 m/s, after a start-up of some 100 ms; the way out is the shorter.
inline constexpr int kDrawMs = 400;
inline constexpr int kEjectMs = 300;

/// \brief The unit's pace. Unpaced (the default, for tests), every line of a scan is ready at
/// BeginScan and the motor moves in no time.
struct Pace {
    double bytesPerSecond = 0;  ///< 0: unpaced
    int drawMs = 0;             ///< slot to imaging path
    int ejectMs = 0;            ///< imaging path to slot

    bool paced() const { return bytesPerSecond > 0; }
    /// \brief Lines at \p bytesPerSecond, with the motor's times (none when 0).
    static Pace atRate(double bytesPerSecond);
};

/// \brief RLX420_SIM_PACE: unset or 0 unpaced, usb2 kUsb2BytesPerSecond, else bytes per second;
/// a value that cannot be read is logged and leaves the unit unpaced.
Pace paceFromEnvironment();

/// \brief The unit's own time for one card scanned once in \p imageMode: the draw, every line of
/// the frame at the pace's rate, the eject. 0 when unpaced.
double unitSecondsForCard(const Pace &pace, std::uint32_t imageMode);

}  // namespace rlx::sim
