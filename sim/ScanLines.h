// ScanLines.h: the raw two-sided lines the virtual unit's sensors produce for what it scans.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/CardFaces.h"
#include "sim/ScanState.h"

namespace rlx::sim {

/// \brief Bytes of one two-sided line in image mode \p imageMode (16: colour, 3 planes).
std::size_t scanLineBytes(std::uint32_t imageMode);

/// \brief All lines of one pass over \p target in \p imageMode, as the sensors send them
/// (for the Card target, the frames of \p card; nullptr: the full-frame pattern):
/// up and down pixels interleaved in pairs, the up side in the unit's pixel order (the
/// viewer's left first), the down side from the viewer's right, colour as three planes
/// (up sensor blue, green, red; down sensor red, green, blue), gray modes as the subject's
/// luminance seen through the response their gain table corrects.
std::vector<std::uint8_t> scanLines(ScanTarget target, std::uint32_t imageMode,
                                    const CardFaces *card = nullptr);

}  // namespace rlx::sim
