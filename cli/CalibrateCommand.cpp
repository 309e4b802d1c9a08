// CalibrateCommand.cpp: loads calibration from the unit or from reference scans, and corrects a
// stored scan.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/Commands.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {

void printGainRange(const std::vector<unsigned char> &block, int table) {
    unsigned low = 0xFFFF, high = 0;
    for (std::size_t i = 0; i + 1 < RLX420_CALIB_GAIN_TABLE_BYTES; i += 2) {
        const std::size_t at = RLX420_CALIB_GAIN_POS(static_cast<std::size_t>(table)) + i;
        const unsigned gain = block[at] | block[at + 1] << 8;
        low = std::min(low, gain);
        high = std::max(high, gain);
    }
    std::printf("  gain table %d: %.3f .. %.3f\n", table, low / double{RLX420_CALIB_UNITY_GAIN},
                high / double{RLX420_CALIB_UNITY_GAIN});
}
}  // namespace

int calibrate(const CalibrateRequest &request, bool sim) {
    if (request.fromReferences) {
        // The virtual unit has no operator to feed it dark and white targets: it saves its own.
        if (sim && runVirtualUnitProgram({"references"}, false) != 0) {
            std::fprintf(stderr, "rlx420: cannot write the virtual unit's reference scans\n");
            return 1;
        }
        const int r = IO_SetCalibdata();
        std::printf("calibration from reference scans: %s (result %d)\n", r == 0 ? "done" : "failed", r);
        return r == 0 ? 0 : 1;
    }
    std::vector<unsigned char> block(RLX420_CALIB_BYTES);
    const int r = IO_GetCalibData(block.data());
    if (r != 0) {
        std::fprintf(stderr, "rlx420: the unit's calibration could not be read (result %d)\n", r);
        return 1;
    }
    std::printf("calibration read from the unit (%zu bytes; also saved as the calibration dump)\n",
                block.size());
    for (int table = 0; table < RLX420_CALIB_GAIN_TABLES; ++table) printGainRange(block, table);
    return 0;
}

int correctStoredScan(const std::string &directoryArg) {
    // The library joins the file names to the directory text as it stands.
    std::string directory = directoryArg;
    if (directory.empty() || directory.back() != '/') directory += '/';
    const int r = IO_CalibBmpFile(directory.c_str());
    if (r != 0) {
        std::fprintf(stderr, "rlx420: could not correct %smytest1.bmp\n", directory.c_str());
        return 1;
    }
    std::printf("wrote %smytest1_calib.bmp\n", directory.c_str());
    return 0;
}

}  // namespace rlx::cli
