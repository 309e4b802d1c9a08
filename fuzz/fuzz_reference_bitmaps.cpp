// fuzz_reference_bitmaps.cpp: the reference calibration and the stored-image correction on
// bitmap files of any length and content.
//
// Input: a 32-bit little-endian file length (taken modulo a little more than a bitmap file),
// one byte added to every pixel of the gain images, then a pattern that is repeated to fill
// the files. Short inputs thus still reach whole-size files.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "FuzzTemp.h"
#include "calib/ReferenceBitmap.h"
#include "rlx420.h"

namespace {

constexpr std::size_t kLengthRange = rlx::kBitmapFileBytes + 4096;

void ignoreMessage(const char *, const char *, void *) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const auto &dir = rlx::fuzz::useScratchDirectory();
    IO_SetMessageHandler(ignoreMessage, nullptr);
    // The down side reads the same files as the up side; the stored image is the gain image.
    std::filesystem::create_symlink(dir / "offset_up.bmp", dir / "offset_down.bmp");
    std::filesystem::create_symlink(dir / "gain_up.bmp", dir / "gain_down.bmp");
    std::filesystem::create_symlink(dir / "gain_up.bmp", dir / "mytest1.bmp");
    ::setenv("RLX420_UNIT", "sim", 1);
    IO_HasScanner("RLX-420TW");  // the calibration calls need a connection
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto &dir = rlx::fuzz::useScratchDirectory();
    std::vector<std::uint8_t> offsets, gains;
    if (size < 5) {
        offsets.assign(data, data + size);
        gains = offsets;
    } else {
        const std::size_t length =
            (data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::size_t>(data[3]) << 24) %
            kLengthRange;
        const std::uint8_t gainBias = data[4];
        const std::uint8_t *pattern = data + 5;
        const std::size_t patternBytes = size - 5;
        offsets.resize(length);
        gains.resize(length);
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t v = patternBytes != 0 ? pattern[i % patternBytes] : 0;
            offsets[i] = v;
            gains[i] = static_cast<std::uint8_t>(v + gainBias);
        }
    }
    rlx::fuzz::writeScratchFile(dir / "offset_up.bmp", offsets);
    rlx::fuzz::writeScratchFile(dir / "gain_up.bmp", gains);
    IO_InitCalibdata();
    IO_SetCalibdata();
    IO_CalibBmpFile((dir.string() + "/").c_str());
    return 0;
}
