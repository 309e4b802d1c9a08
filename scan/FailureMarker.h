// FailureMarker.h: the pattern by which the unit flags a block of scan data as failed.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace rlx {

inline constexpr std::array<std::uint8_t, 8> kFailureMarker = {0xFF, 0x00, 0x00, 0xFF,
                                                               0xFF, 0x00, 0x00, 0xFF};
/// The unit puts the marker 16 bytes before the end of the data, not in the last 8 bytes.
inline constexpr std::size_t kFailureMarkerFromEnd = 16;

/// \brief True when \p data (\p dataBytes long, at least 16) carries the failure marker at
/// positions dataBytes - 16 to dataBytes - 9.
inline bool hasFailureMarker(const std::uint8_t *data, std::size_t dataBytes) {
    return std::memcmp(data + dataBytes - kFailureMarkerFromEnd, kFailureMarker.data(),
                       kFailureMarker.size()) == 0;
}

}  // namespace rlx
