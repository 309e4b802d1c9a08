// UnitStatus.h: what the unit's card, sensor and device status values mean to the tool.
#pragma once

namespace rlx::cli {

// The library passes these values through; they are the unit's own.

/// Card status: where the unit's card is.
enum class CardPlace : unsigned {
    None = 0,    ///< no card in the unit or at its slot
    AtSlot = 1,  ///< a card waits at the slot (offered, or ejected)
    Inside = 2,  ///< drawn in
    Kept = 3,    ///< confiscated into the unit's bin
};

/// Device status bits: what keeps the unit busy.
inline constexpr unsigned kDeviceCleaning = 0x01;
inline constexpr unsigned kDeviceMotor = 0x02;
inline constexpr unsigned kDeviceDrawing = 0x04;
inline constexpr unsigned kDeviceProgramming = 0x08;

/// Sensor status bits.
inline constexpr unsigned kSensorSlot = 0x01;
inline constexpr unsigned kSensorPath = 0x02;
inline constexpr unsigned kSensorBinFull = 0x04;

/// \brief "none", "at the slot", "inside", "kept", or "unknown" for a value the tool does not know.
const char *cardPlaceName(unsigned cardStatus);

/// \brief The card's place; false when the query failed.
bool queryCardPlace(CardPlace &place);

}  // namespace rlx::cli
