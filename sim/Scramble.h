// Scramble.h: a fixed integer hash, for noise that is the same on every run.
#pragma once

#include <cstdint>

namespace rlx::sim {

/// \brief Mixes the bits of \p x; the same input always gives the same output.
constexpr std::uint32_t scramble(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

}  // namespace rlx::sim
