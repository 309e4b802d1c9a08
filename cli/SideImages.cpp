// SideImages.cpp: scan start, portion-wise retrieval with progress, and halving to 300 dpi.
#include "cli/SideImages.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
// Small enough for the bar to move smoothly, a whole number of the library's 4-line transfers.
constexpr int kPortionLines = 64;
// A card moving through the unit delivers lines steadily; this long without one means it stuck.
constexpr auto kStallLimit = std::chrono::seconds(10);
constexpr auto kReadyPoll = std::chrono::milliseconds(10);

enum class Ready { Yes, Stalled, Failed, Interrupted };

/// Waits until the unit holds \p bytes of scan data. Retrieval asks for the data of each
/// transfer at once and gives up the scan when it is not there, so the tool waits first.
Ready waitUntilReady(unsigned bytes, int &status) {
    unsigned last = 0;
    auto stallDeadline = std::chrono::steady_clock::now() + kStallLimit;
    for (;;) {
        if (interrupted()) return Ready::Interrupted;
        unsigned ready = 0;
        status = IO_GetScanDataLength(&ready);
        if (status != RLX420_OK) return Ready::Failed;
        if (ready >= bytes) return Ready::Yes;
        const auto now = std::chrono::steady_clock::now();
        if (ready != last) {
            last = ready;
            stallDeadline = now + kStallLimit;
        } else if (now >= stallDeadline) {
            return Ready::Stalled;
        }
        std::this_thread::sleep_for(kReadyPoll);
    }
}

int cancelled(int exitCode, const std::string &what, const std::string &tryThis) {
    IO_CancelScan();
    return fail(exitCode, what, tryThis);
}
}  // namespace

int scanSides(const ScanSettings &settings, const std::string &label, SideImages &images) {
    images.bytesPerPixel = settings.gray ? 1 : 3;
    images.width = RLX420_SIDE_PIXELS;
    images.rows = settings.lines;
    images.dotsPerInch = 600;
    const std::size_t rowBytes = images.rowBytes();
    images.front.assign(rowBytes * static_cast<std::size_t>(settings.lines), 0);
    images.back.assign(images.front.size(), 0);

    const unsigned lineBytes = settings.gray ? RLX420_GRAY_LINE_BYTES : RLX420_COLOUR_LINE_BYTES;
    // Gray lines take the gain table of the unit's gray calibration.
    const unsigned mode = settings.gray ? RLX420_IMAGE_MODE_GRAY_GAIN3 : RLX420_IMAGE_MODE_COLOUR;
    unsigned scanMode[RLX420_SCAN_MODE_WORDS] = {};
    scanMode[RLX420_SCAN_WORD_CONTROL] = RLX420_SCAN_CONTROL_DEFAULT;
    scanMode[RLX420_SCAN_WORD_MODE_A] = scanMode[RLX420_SCAN_WORD_MODE_B] = mode;
    scanMode[RLX420_SCAN_WORD_PARAM_A] = scanMode[RLX420_SCAN_WORD_PARAM_B] =
        RLX420_IMAGE_PARAM_DEFAULT;
    if (const int r = IO_SetScanModeK5(scanMode); r != RLX420_OK)
        return fail(kExitFailed, "the unit refused the scan mode (" + statusText(r) + ")",
                    "try rlx420 reset, then scan again");
    if (const int r = IO_BeginScan(); r != RLX420_OK)
        return fail(kExitFailed, "the scan did not start (" + statusText(r) + ")",
                    "rlx420 status shows whether the card is inside");

    // Gray and colour lines mirror opposite sides for the same variant; these give both faces
    // as a viewer sees them.
    const int variant = settings.gray ? RLX420_VARIANT_B : RLX420_VARIANT_A;
    ProgressBar bar(label, static_cast<std::uint64_t>(settings.lines), "lines");
    for (int done = 0; done < settings.lines;) {
        const int portion = std::min(kPortionLines, settings.lines - done);
        int status = RLX420_OK;
        switch (waitUntilReady(static_cast<unsigned>(portion) * lineBytes, status)) {
            case Ready::Yes:
                break;
            case Ready::Interrupted:
                return cancelled(kExitInterrupted, "scan interrupted; the scan was cancelled", {});
            case Ready::Stalled:
                return cancelled(
                    kExitFailed,
                    "the unit delivered no scan data after line " + std::to_string(done),
                    "check that the card is not stuck, eject it and scan again");
            case Ready::Failed:
                return cancelled(
                    kExitFailed,
                    "the unit did not say how much scan data it holds (" + statusText(status) + ")",
                    "try rlx420 reset, then scan again");
        }
        // Each call fills its rows from the end of the buffers it is given, so the portions
        // are placed from the end towards the start, as one call for all lines would.
        const std::size_t at = rowBytes * static_cast<std::size_t>(settings.lines - done - portion);
        const short got =
            IO_GetImageBlockK5(images.front.data() + at, images.back.data() + at, portion, variant);
        if (got != portion)
            return cancelled(kExitFailed,
                             "image retrieval failed at line " + std::to_string(done) +
                                 " (result " + std::to_string(got) + ", " +
                                 statusText(IO_GetDeviceError()) + ")",
                             "eject the card and scan again");
        done += portion;
        bar.update(static_cast<std::uint64_t>(done));
    }
    IO_EndScan();
    return kExitDone;
}

SideImages halve(const SideImages &images) {
    SideImages half;
    half.width = images.width / 2;
    half.rows = images.rows / 2;
    half.bytesPerPixel = images.bytesPerPixel;
    half.dotsPerInch = images.dotsPerInch / 2;
    const std::size_t pixelBytes = static_cast<std::size_t>(images.bytesPerPixel);
    const std::size_t sourceRow = images.rowBytes();
    const std::size_t halfRow = half.rowBytes();
    const int kind = images.bytesPerPixel == 1 ? RLX420_DPI_GRAY : RLX420_DPI_COLOUR;
    for (auto [source, target] :
         {std::pair{&images.front, &half.front}, std::pair{&images.back, &half.back}}) {
        target->assign(halfRow * static_cast<std::size_t>(half.rows), 0);
        if (half.rows == 0 || half.width == 0) continue;
        Dpi600To300(source->data(), target->data(), images.width, images.rows, kind);
        // Dpi600To300 leaves the last row and each row's last pixel as it found them; they
        // come from the same source pixels its rule would take, so the image is whole.
        const auto copyPixel = [&](std::size_t row, std::size_t column) {
            std::copy_n(source->data() + 2 * row * sourceRow + 2 * column * pixelBytes, pixelBytes,
                        target->data() + row * halfRow + column * pixelBytes);
        };
        const auto lastRow = static_cast<std::size_t>(half.rows - 1);
        const auto lastColumn = static_cast<std::size_t>(half.width - 1);
        for (std::size_t row = 0; row < lastRow; ++row) copyPixel(row, lastColumn);
        for (std::size_t column = 0; column <= lastColumn; ++column) copyPixel(lastRow, column);
    }
    return half;
}

}  // namespace rlx::cli
