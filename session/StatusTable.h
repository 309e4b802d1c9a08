// StatusTable.h: what the unit's device, sensor and card status values mean, in one table.
#pragma once

#include <cstdint>
#include <string_view>

#include "rlx420.h"

namespace rlx::session {

/// \brief The unit's own values for each meaning the session relies on. The defaults are the
/// virtual unit's; a unit whose firmware differs is described by configuration, not a rebuild.
struct StatusTable {
    std::uint32_t cardNone = RLX420_CARD_STATUS_NONE;
    std::uint32_t cardAtSlot = RLX420_CARD_STATUS_AT_SLOT;
    std::uint32_t cardInside = RLX420_CARD_STATUS_INSIDE;
    std::uint32_t cardKept = RLX420_CARD_STATUS_KEPT;
    std::uint32_t deviceCleaning = RLX420_DEVICE_BUSY_CLEANING;
    std::uint32_t deviceMotor = RLX420_DEVICE_BUSY_MOTOR;
    std::uint32_t deviceDrawing = RLX420_DEVICE_BUSY_DRAWING;
    std::uint32_t deviceProgramming = RLX420_DEVICE_BUSY_PROGRAMMING;
    std::uint32_t sensorSlot = RLX420_SENSOR_SLOT;
    std::uint32_t sensorPath = RLX420_SENSOR_PATH;
    std::uint32_t sensorBinFull = RLX420_SENSOR_BIN_FULL;

    /// \brief Applies `key = value` entries separated by line ends, `;` or `,`; `#` starts a
    /// comment. An entry that cannot be read is logged (naming \p origin) and skipped.
    void apply(std::string_view entries, std::string_view origin);

    /// \brief The raw values named: place, busy bits and sensor flags.
    RLX420UnitState name(std::uint32_t device, std::uint32_t sensor, std::uint32_t card) const;
};

/// \brief The defaults, then the status.conf settings files (platform::settingsFiles()), then
/// RLX420_STATUS.
StatusTable configuredStatusTable();

}  // namespace rlx::session
