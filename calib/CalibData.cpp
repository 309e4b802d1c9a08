// CalibData.cpp: resetting the calibration block, and the InitCalibdata operation.
#include "calib/CalibData.h"

#include "device/CDuplexScanner.h"
#include "platform/Messages.h"

namespace rlx {

void CalibData::setUnity() {
    flag = 1;
    for (auto &table : gain)
        for (auto &entry : table) entry = 256;
    for (auto &entry : offset) entry = 0;
}

std::int32_t CDuplexScanner::InitCalibdata() {
    calib_.setUnity();
    platform::showMessage("INIT OK", "DLL");
    return 0;
}

}  // namespace rlx
