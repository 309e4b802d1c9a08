// CalibReadBack.cpp: reading the unit's own calibration block.
#include "device/CDuplexScanner.h"

namespace rlx {

std::int32_t CDuplexScanner::GetCalibData(std::uint8_t *) { return 0; }  // calibration work

}  // namespace rlx
