// ScanState.h: the virtual unit's scan engine state (mode record, buffered line data).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rlx::sim {

struct ScanState {
    std::array<std::uint32_t, 5> mode = {1, 16, 16, 16, 16};
    bool scanning = false;
    bool calibrating = false;
    std::vector<std::uint8_t> data;  ///< raw line bytes of the current scan
    std::size_t readPosition = 0;    ///< bytes already handed out
};

}  // namespace rlx::sim
