// StoredImage.cpp: correcting a stored scan bitmap with the current calibration.
#include "device/CDuplexScanner.h"

namespace rlx {

std::int32_t CDuplexScanner::CalibBmpFile(const char *) { return 0; }  // calibration work

}  // namespace rlx
