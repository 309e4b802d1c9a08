// UnitCalibration.cpp: the virtual unit's own calibration block, served by GetCalibData.
#include "sim/UnitCalibration.h"

#include <algorithm>

#include "sim/SensorModel.h"

namespace rlx::sim {

Reply calibrationBlockReply(UnitState &, const Request &) {
    constexpr std::size_t kReplyBytes = sizeof(CalibData);
    constexpr std::size_t kStatusBytes = 4;
    Reply reply(kReplyBytes);
    putWord(reply.data(), kStatusOk);
    // The reply is as long as the block, so the status word pushes the block's last four bytes
    // out; the sensor model keeps those offsets at 0 for that reason.
    const auto *block =
        reinterpret_cast<const std::uint8_t *>(&SensorModel::instance().calibration());
    std::copy(block, block + kReplyBytes - kStatusBytes, reply.begin() + kStatusBytes);
    return reply;
}

}  // namespace rlx::sim
