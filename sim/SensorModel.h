// SensorModel.h: the virtual unit's two line sensors: per-position dark offset and response.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calib/CalibData.h"

namespace rlx::sim {

/// \brief The sensors of the virtual unit. Every line position has its own dark level and, per
/// gain table (colour plane or gray channel), its own response; the unit keeps the
/// calibration block that undoes them exactly for values 0..200.
class SensorModel {
public:
    /// Brightest value the sensors reproduce exactly (their raw values stay below 256).
    static constexpr int kMaxExactValue = 200;

    /// \brief The raw value position \p position reports, read through gain table \p table,
    /// for a subject of brightness \p value.
    std::uint8_t raw(int table, std::size_t position, std::uint8_t value) const {
        return raw_[static_cast<std::size_t>(table)][position][value];
    }
    /// \brief The unit's own calibration block: the gains and offsets that correct the sensors.
    const CalibData &calibration() const { return calib_; }

    static const SensorModel &instance();

private:
    SensorModel();

    CalibData calib_;
    std::uint8_t raw_[kGainTables][kLinePositions][256];
};

}  // namespace rlx::sim
