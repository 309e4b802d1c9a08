// ScanState.h: the virtual unit's scan engine state (mode record, buffered line data, faults).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rlx::sim {

/// What lies in the imaging path when a scan begins.
enum class ScanTarget {
    Card,   ///< the card drawn in (needs one)
    White,  ///< a uniform white calibration sheet, both sides
    Dark,   ///< the sensors covered: their dark level
};
/// Brightness of the white calibration sheet, inside the range the sensors reproduce exactly.
inline constexpr std::uint8_t kWhiteTargetLevel = 200;

struct ScanState {
    /// scanControl, imageModeA, imageParamA, imageModeB, imageParamB. The unit scans in
    /// imageModeA; a host that reads with variant 1 sets imageModeB alike.
    std::array<std::uint32_t, 5> mode = {1, 16, 16, 16, 16};
    bool scanning = false;
    bool calibrating = false;
    ScanTarget target = ScanTarget::Card;
    std::vector<std::uint8_t> data;  ///< raw line bytes of the current scan
    std::size_t readPosition = 0;    ///< bytes already handed out
    std::size_t lineBytes = 0;       ///< of the current scan

    /// Line-rate mode: when above 0, lines become ready at this rate from BeginScan on, as
    /// from a moving card; 0 (the default) has the whole scan ready at once.
    double linesPerSecond = 0;
    std::chrono::steady_clock::time_point startedAt;

    // Faults for tests; they stay set until changed.
    /// The block read with this number (0 = the first since BeginScan) carries the failure
    /// marker at data positions N - 16 to N - 9.
    std::optional<std::size_t> markerInBlock;
    /// The length query reports this many bytes fewer than the unit holds.
    std::size_t readyShortfall = 0;
    /// From the length query with this number (0 = the first since BeginScan) on, the query
    /// answers lengthFailureStatus.
    std::optional<std::size_t> lengthFailsFromQuery;
    std::uint32_t lengthFailureStatus = 0x10;

    // Counters since BeginScan.
    std::size_t blocksRead = 0;
    std::size_t lengthQueries = 0;
};

}  // namespace rlx::sim
