// UnitCalibration.h: the virtual unit's own calibration block, served by GetCalibData.
#pragma once

#include "sim/CommandRegistry.h"

namespace rlx::sim {

/// \brief The reply to GetCalibData (command 0x0202): status 0, then the unit's block less
/// its last four bytes, 23188 bytes in all, the length the command asks for.
Reply calibrationBlockReply(UnitState &state, const Request &request);

}  // namespace rlx::sim
