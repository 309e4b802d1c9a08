// StoredImage.cpp: correcting a stored scan bitmap with the current calibration.
#include <array>
#include <string>

#include "calib/ReferenceBitmap.h"
#include "device/CDuplexScanner.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Messages.h"
#include "scan/CorrectionKernel.h"

namespace rlx {

namespace {
constexpr const char *kInputName = "mytest1.bmp";
constexpr const char *kOutputName = "mytest1_calib.bmp";
constexpr const char *kFileError = "创建文件出错";
constexpr std::size_t kGrayGainTable = 3;

std::int32_t fail(const char *why, const std::string &path) {
    log::debug(log::Category::Calib, "stored-image correction: %s %s", why, path.c_str());
    platform::showMessage(kFileError, nullptr);
    return 1;
}
}  // namespace

/// Result 0 when the corrected file was written, 1 otherwise: a null directory (nothing
/// shown), an input that cannot be read whole (3020150 bytes), or an output that cannot be
/// written (both with the file error message). No output is written from a bad input, and a
/// failed write leaves no partial output file.
std::int32_t CDuplexScanner::CalibBmpFile(const char *directory) {
    if (directory == nullptr) return 1;
    // The directory text is joined as it stands, separator or not.
    const std::string inputPath = std::string(directory) + kInputName;
    const std::string outputPath = std::string(directory) + kOutputName;

    auto image = platform::readFile(inputPath, kBitmapFileBytes);
    if (!image) return fail("cannot open", inputPath);
    if (image->size() < kBitmapFileBytes) return fail("shorter than 3020150 bytes:", inputPath);

    // The bitmap has the orientation of the up-side reference: column c takes the entries
    // where the reference calibration put up-side column c.
    std::array<std::int8_t, kBitmapColumns> offset;
    std::array<std::uint16_t, kBitmapColumns> gain;
    for (std::size_t c = 0; c < kBitmapColumns; ++c) {
        offset[c] = calib_.offset[upColumnPosition(c)];
        gain[c] = calib_.gain[kGrayGainTable][upColumnPosition(c)];
    }
    for (std::size_t row = 0; row < kBitmapRows; ++row)
        correctBytes(image->data() + bitmapPixel(row, 0), offset.data(), gain.data(),
                     kBitmapColumns);

    if (!platform::writeFileAtomic(outputPath, *image)) return fail("cannot write", outputPath);
    return 0;
}

}  // namespace rlx
