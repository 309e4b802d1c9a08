// CalibrateCommand.cpp: loads calibration from the unit or from reference scans, and corrects a
// stored scan.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {

// Fills the library's calibration from one of two sources, or applies it to a stored scan.
// calibrate either has the library compute the tables from reference scans, or reads the unit's
// block into a buffer and prints the lowest and highest gain of each table, decoded from
// little-endian byte pairs and scaled so that unity shows as 1.000. correctStoredScan only
// prepares the directory text and leaves the pixel work to the library. Each path returns an exit
// code, and failures go through fail with a hint.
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

int calibrate(const CalibrateRequest &request) {
    if (request.fromReferences) {
        // The virtual unit has no operator to feed it dark and white targets: it saves its own.
        if (freshVirtualUnit() && runVirtualUnitProgram({"references"}, false) != 0)
            return fail(kExitFailed, "cannot write the virtual unit's reference scans",
                        "check that the calibration directory is writable");
        if (IO_SetCalibdata() != 0)
            return fail(kExitFailed,
                        "the calibration could not be computed: a reference scan is missing, "
                        "unreadable or short",
                        "put offset_up.bmp, gain_up.bmp, offset_down.bmp and gain_down.bmp in "
                        "the calibration directory (RLX420_DRIVE_C)");
        std::printf("calibration computed from the reference scans\n");
        return kExitDone;
    }
    std::vector<unsigned char> block(RLX420_CALIB_BYTES);
    if (const int r = IO_GetCalibData(block.data()); r != 0)
        return fail(kExitFailed, "the unit's calibration could not be read (" + statusText(r) + ")",
                    later("check the cable and try rlx420 reset"));
    std::printf("calibration read from the unit (%zu bytes; also saved as the calibration dump)\n",
                block.size());
    for (int table = 0; table < RLX420_CALIB_GAIN_TABLES; ++table) printGainRange(block, table);
    return kExitDone;
}

int correctStoredScan(const std::string &directoryArg) {
    // The library joins the file names to the directory text as it stands.
    std::string directory = directoryArg;
    // Without the slash, "scans" would lead to "scansmytest1.bmp" instead of "scans/mytest1.bmp".
    if (directory.empty() || directory.back() != '/') directory += '/';
    if (IO_CalibBmpFile(directory.c_str()) != 0)
        return fail(kExitFailed, "could not correct " + directory + "mytest1.bmp",
                    "check that it is there, is a reference-size bitmap and that " + directory +
                        " is writable");
    std::printf("wrote %smytest1_calib.bmp\n", directory.c_str());
    return kExitDone;
}

}  // namespace rlx::cli
