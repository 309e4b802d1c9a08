// ReferenceScans.cpp: the four reference bitmaps of the virtual unit's sensors.
#include "sim/ReferenceScans.h"

#include <algorithm>

#include "calib/ReferenceBitmap.h"
#include "device/CmdHeader.h"
#include "platform/Files.h"
#include "scan/LineGeometry.h"
#include "sim/ScanLines.h"
#include "sim/Scramble.h"

namespace rlx::sim {

namespace {
// Turns simulated gray scans of a uniform white or dark subject into 8-bit bitmap files, one
// sensor side per file. referenceBitmap makes the two-sided lines, picks one side's pixels out of
// each, flips the row order and adds noise that depends only on pixel position and side.
// writeReferenceScans does this for all four kinds and stores the results; no state is kept
// between calls.
constexpr std::uint32_t kUncorrectedGrayMode = 3;

void putHalf(std::uint8_t *out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

/// BITMAPFILEHEADER, BITMAPINFOHEADER (8 bits, 600 dpi) and a gray palette.
void writeHeader(std::uint8_t *file) {
    // Only non-zero fields are written, so the buffer must arrive zero-filled, as the caller's new
    // vector does; compression, for one, stays 0, meaning uncompressed.
    file[0] = 'B';
    file[1] = 'M';
    putWord(file + 2, static_cast<std::uint32_t>(kBitmapFileBytes));
    putWord(file + 10, static_cast<std::uint32_t>(kBitmapHeaderBytes));
    putWord(file + 14, 40);
    putWord(file + 18, static_cast<std::uint32_t>(kBitmapColumns));
    putWord(file + 22, static_cast<std::uint32_t>(kBitmapRows));
    putHalf(file + 26, 1);
    putHalf(file + 28, 8);
    putWord(file + 34, static_cast<std::uint32_t>(kBitmapColumns * kBitmapRows));
    // 600 dots per inch / 0.0254 m = 23622.
    putWord(file + 38, 23622);  // pixels per metre
    putWord(file + 42, 23622);
    putWord(file + 46, 256);
    // Each entry repeats its index in blue, green and red and leaves the fourth byte 0, so a
    // pixel's value is its gray level: entry 200 is 0x00C8C8C8.
    for (std::uint32_t i = 0; i < 256; ++i) putWord(file + 54 + 4 * i, i * 0x010101u);
}
}  // namespace

std::vector<std::uint8_t> referenceBitmap(ReferenceScan scan) {
    const bool up = scan == ReferenceScan::OffsetUp || scan == ReferenceScan::GainUp;
    const bool white = scan == ReferenceScan::GainUp || scan == ReferenceScan::GainDown;
    const std::vector<std::uint8_t> lines =
        scanLines(white ? ScanTarget::White : ScanTarget::Dark, kUncorrectedGrayMode);

    std::vector<std::uint8_t> file(kBitmapFileBytes);
    writeHeader(file.data());
    for (std::size_t row = 0; row < kBitmapRows; ++row) {
        // A bottom-up bitmap: its first row is the last line scanned.
        const std::uint8_t *line = lines.data() + (kBitmapRows - 1 - row) * kGrayLineBytes;
        std::uint8_t *out = file.data() + bitmapPixel(row, 0);
        for (std::size_t c = 0; c < kBitmapColumns; ++c) {
            // Gray rows of variant 0: the up side mirrored, the down side in the unit's order.
            const int raw = line[up ? upPosition(kSidePixels - 1 - c) : downPosition(c)];
            const std::uint32_t dice = scramble(
                static_cast<std::uint32_t>(row * kBitmapColumns + c) ^ (up ? 0u : 0x5A5A5A5Au));
            int value = raw;
            if (!white) {
                value += dice % 3 == 0 ? 1 : 0;  // dark noise only adds
            } else {
                // The remainders 0, 1 and 2 become -1, 0 and +1, so this noise goes both ways.
                value += static_cast<int>(dice % 3) - 1;
                if (dice % 4093 == 0) value -= 120;  // dust on the sheet
            }
            // Without the clamp a negative sum would wrap to a bright pixel: -20 would be stored
            // as 236.
            out[c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    }
    return file;
}

bool writeReferenceScans() {
    const std::pair<ReferenceScan, const char *> files[] = {
        {ReferenceScan::OffsetUp, "C:\\offset_up.bmp"},
        {ReferenceScan::GainUp, "C:\\gain_up.bmp"},
        {ReferenceScan::OffsetDown, "c:\\offset_down.bmp"},
        {ReferenceScan::GainDown, "C:\\gain_down.bmp"},
    };
    bool written = true;
    // The write stands left of the &&, so a failed file does not stop the later ones from being
    // tried, yet still makes the result false.
    for (const auto &[scan, path] : files)
        written =
            platform::writeFileAtomic(platform::driveCPath(path), referenceBitmap(scan)) && written;
    return written;
}

}  // namespace rlx::sim
