// CalibData.h: the 23188-byte calibration block (gains and offsets per line position).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rlx {

/// Byte positions of one two-sided gray line, or of one plane of a colour line.
inline constexpr std::size_t kLinePositions = 2576;
inline constexpr std::size_t kGainTables = 4;

/// \brief The calibration block, byte for byte as the unit sends it and the dump file holds it
/// (little-endian). Before its first fill a device object holds InitCalibdata's values:
/// flag 1, every gain 256 (1.0), every offset 0.
#pragma pack(push, 1)
struct CalibData {
    std::int32_t flag;
    std::uint16_t gain[kGainTables][kLinePositions];  ///< 8.8 fixed point
    std::int8_t offset[kLinePositions];

    /// \brief Unity gain and zero offset, flag 1.
    void setUnity();
};
#pragma pack(pop)

static_assert(sizeof(CalibData) == 23188);
static_assert(offsetof(CalibData, flag) == 0);
static_assert(offsetof(CalibData, gain) == 4);
static_assert(offsetof(CalibData, gain) + 5152 * 3 == 15460);
static_assert(offsetof(CalibData, offset) == 20612);

}  // namespace rlx
