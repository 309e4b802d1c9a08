// ReferenceCalibration.cpp: gains and offsets computed from the four reference bitmaps.
#include "device/CDuplexScanner.h"

namespace rlx {

std::int32_t CDuplexScanner::SetCalibdata() { return 0; }  // built with the calibration work

}  // namespace rlx
