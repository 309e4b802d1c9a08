// CalibDump.cpp: the calibration dump file, the 23188 raw bytes of the block.
#include <span>
#include <string>

#include "calib/ReferenceCalibration.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Messages.h"

namespace rlx {

std::filesystem::path calibDumpPath() {
    return platform::driveCPath("C:\\calibrate.txt");
}

int DumpCalibData(const CalibData &block, const std::filesystem::path &path) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(&block),
                                              sizeof block);
    // Whole or not at all: a failed write leaves the previous dump, never a truncated one.
    if (platform::writeFileAtomic(path, bytes)) return 1;
    log::debug(log::Category::Calib, "calibration dump %s could not be written",
               path.string().c_str());
    platform::showMessage(path.string().c_str(), "DLL");
    return 0;
}

}  // namespace rlx
