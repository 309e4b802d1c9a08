// ScanCommand.cpp: draw a card in, scan both faces, write them as PNG files, eject the card.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "cli/PngWriter.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
constexpr int kSidePixels = RLX420_SIDE_PIXELS;
constexpr int kWaitForDataMs = 10000;

/// Waits until the unit holds the first lines of the scan (a real card takes a moment to move).
bool waitForData(unsigned lineBytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitForDataMs);
    while (std::chrono::steady_clock::now() < deadline) {
        unsigned ready = 0;
        if (IO_GetScanDataLength(&ready) != 0) return false;
        if (ready >= 4 * lineBytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
}  // namespace

int scanCard(const ScanRequest &request) {
    const int bytesPerPixel = request.gray ? 1 : 3;
    const unsigned lineBytes = request.gray ? RLX420_GRAY_LINE_BYTES : RLX420_COLOUR_LINE_BYTES;
    // Gray lines take the gain table of the unit's gray calibration.
    const unsigned mode = request.gray ? RLX420_IMAGE_MODE_GRAY_GAIN3 : RLX420_IMAGE_MODE_COLOUR;
    unsigned scanMode[RLX420_SCAN_MODE_WORDS] = {};
    scanMode[RLX420_SCAN_WORD_CONTROL] = RLX420_SCAN_CONTROL_DEFAULT;
    scanMode[RLX420_SCAN_WORD_MODE_A] = scanMode[RLX420_SCAN_WORD_MODE_B] = mode;
    scanMode[RLX420_SCAN_WORD_PARAM_A] = scanMode[RLX420_SCAN_WORD_PARAM_B] = RLX420_IMAGE_PARAM_DEFAULT;

    // The unit keeps its own calibration; load it so the lines are corrected for this sensor.
    std::vector<unsigned char> calibration(RLX420_CALIB_BYTES);
    if (IO_GetCalibData(calibration.data()) != 0)
        std::fprintf(stderr, "rlx420: the unit's calibration could not be read; scanning uncalibrated\n");

    if (const int r = IO_StartSuckCard(); r != 0) {
        std::fprintf(stderr, "rlx420: drawing the card in failed (status %d)\n", r);
        return 1;
    }
    if (const int r = IO_SetScanModeK5(scanMode); r != 0) {
        std::fprintf(stderr, "rlx420: setting the scan mode failed (status %d)\n", r);
        return 1;
    }
    if (const int r = IO_BeginScan(); r != 0) {
        std::fprintf(stderr, "rlx420: the scan did not start (status %d)\n", r);
        return 1;
    }
    if (!waitForData(lineBytes)) {
        std::fprintf(stderr, "rlx420: the unit delivered no scan data\n");
        IO_CancelScan();
        return 1;
    }
    const std::size_t sideBytes = static_cast<std::size_t>(request.lines) * kSidePixels * bytesPerPixel;
    std::vector<unsigned char> up(sideBytes), down(sideBytes);
    // Gray and colour lines mirror opposite sides for the same variant; these give both faces
    // as a viewer sees them.
    const int variant = request.gray ? RLX420_VARIANT_B : RLX420_VARIANT_A;
    const short got = IO_GetImageBlockK5(up.data(), down.data(), request.lines, variant);
    IO_EndScan();
    if (!request.keepCard) IO_EjectCard();
    if (got != request.lines) {
        std::fprintf(stderr, "rlx420: image retrieval failed (result %d, last status %d)\n", got,
                     IO_GetDeviceError());
        return 1;
    }
    int failures = 0;
    for (const auto &[name, pixels] : {std::pair{"front.png", &up}, std::pair{"back.png", &down}}) {
        const auto path = (std::filesystem::path(request.outputDir) / name).string();
        const std::string error = writeBottomUpPng(path, *pixels, kSidePixels, request.lines, bytesPerPixel);
        if (!error.empty()) {
            std::fprintf(stderr, "rlx420: %s\n", error.c_str());
            ++failures;
        } else {
            std::printf("wrote %s (%d x %d, %s)\n", path.c_str(), kSidePixels, request.lines,
                        request.gray ? "gray" : "colour");
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace rlx::cli
