// SensorModel.cpp: the virtual unit's dark offsets and responses, and the block that corrects them.
#include "sim/SensorModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/Scramble.h"

namespace rlx::sim {

namespace {
/// Spread of \p steps + 1 values around 0, from the scramble of a position and a salt.
int spread(std::size_t position, std::uint32_t salt, int steps) {
    return static_cast<int>(scramble(static_cast<std::uint32_t>(position) * 0x9E3779B9u + salt) %
                            static_cast<std::uint32_t>(steps + 1)) -
           steps / 2;
}

bool downSensor(std::size_t position) {
    return (position & 2) != 0;
}

/// Dark level 2..14: a slow drift along each sensor plus pixel spread. The unit's calibration
/// reply cannot carry the last four offsets, so the sensor's last group is trimmed to 0.
std::int8_t darkLevel(std::size_t position) {
    if (position >= kLinePositions - 4) return 0;
    const double phase = downSensor(position) ? 1.7 : 0.0;
    const double drift =
        4.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(position) / 900.0 + phase);
    return static_cast<std::int8_t>(
        std::clamp(8 + static_cast<int>(std::lround(drift)) + spread(position, 17, 4), 2, 14));
}

/// Correcting gain 218..254 (the sensor answers 1.0 to 1.17 times the subject): a slow swell
/// per table plus pixel spread.
std::uint16_t correctingGain(int table, std::size_t position) {
    const double phase = table * 1.1 + (downSensor(position) ? 0.6 : 0.0);
    const double swell =
        13.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(position) / 1300.0 + phase);
    const int gain = 236 + static_cast<int>(std::lround(swell)) +
                     spread(position, 101u + static_cast<std::uint32_t>(table), 8);
    return static_cast<std::uint16_t>(std::clamp(gain, 218, 254));
}
}  // namespace

SensorModel::SensorModel() {
    calib_.flag = 1;
    for (std::size_t i = 0; i < kLinePositions; ++i) {
        calib_.offset[i] = darkLevel(i);
        for (int t = 0; t < static_cast<int>(kGainTables); ++t)
            calib_.gain[t][i] = correctingGain(t, i);
    }
    // raw = offset + ceil(value * 256 / gain): with gains of at most 256 the library's
    // truncating correction, (raw - offset) * gain / 256, gives the value back exactly.
    for (std::size_t t = 0; t < kGainTables; ++t) {
        for (std::size_t i = 0; i < kLinePositions; ++i) {
            const int gain = calib_.gain[t][i];
            for (int value = 0; value < 256; ++value) {
                const int raw = calib_.offset[i] + (value * 256 + gain - 1) / gain;
                raw_[t][i][value] = static_cast<std::uint8_t>(std::min(raw, 255));
            }
        }
    }
}

const SensorModel &SensorModel::instance() {
    static const SensorModel *model = new SensorModel;  // 2.6 MB of tables, kept for the process
    return *model;
}

}  // namespace rlx::sim
