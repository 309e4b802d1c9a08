// ReferenceCalibration.cpp: gains and offsets computed from the four reference bitmaps.
#include "calib/ReferenceCalibration.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "device/CDuplexScanner.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Messages.h"

namespace rlx {

namespace {
// The sample: every second row from row 500, 800 rows, away from the leading and trailing
// edges of the reference sheet.
constexpr std::size_t kFirstSampleRow = 500;
constexpr std::size_t kSampleRowStep = 2;
constexpr std::size_t kSampleRows = 800;
// 1/800 as the calibration has always taken it: the nearest float, a hair below 1/800, so a
// column of whole values has a mean just under that value. Stored tables depend on it.
constexpr float kSampleScale = 0.00125f;
constexpr double kOutlierDistance = 50.0;
constexpr double kTargetLevel = 230.0;
constexpr double kUnityGain = 256.0;
constexpr double kDiffWhenNotAboveOffset = 1.0;
constexpr double kMaxGain = 65535.0;

using ColumnSums = std::array<std::uint32_t, kBitmapColumns>;

const std::uint8_t *sampleRow(const std::uint8_t *file, std::size_t n) {
    return file + bitmapPixel(kFirstSampleRow + kSampleRowStep * n, 0);
}

ColumnSums columnSums(const std::uint8_t *file) {
    ColumnSums sums{};
    for (std::size_t n = 0; n < kSampleRows; ++n) {
        const std::uint8_t *row = sampleRow(file, n);
        for (std::size_t c = 0; c < kBitmapColumns; ++c) sums[c] += row[c];
    }
    return sums;
}

void computeOffsets(const std::uint8_t *file, std::span<std::int8_t, kBitmapColumns> offsets) {
    const ColumnSums sums = columnSums(file);
    // The truncated mean is a byte; the table reads it as signed, so 128 and more are negative.
    for (std::size_t c = 0; c < kBitmapColumns; ++c)
        offsets[c] = static_cast<std::int8_t>(static_cast<std::uint8_t>(sums[c] / kSampleRows));
}

void computeGains(const std::uint8_t *file, std::span<const std::int8_t, kBitmapColumns> offsets,
                  std::span<std::uint16_t, kBitmapColumns> gains) {
    const ColumnSums sums = columnSums(file);
    // Outlier pass: a sampled value more than 50 from its column's mean counts as the mean,
    // truncated. Per column that is the range of values kept, [ceil(mean - 50), floor(mean + 50)].
    std::array<double, kBitmapColumns> mean;
    std::array<int, kBitmapColumns> keepLow, keepHigh;
    std::array<std::uint32_t, kBitmapColumns> replacement;
    for (std::size_t c = 0; c < kBitmapColumns; ++c) {
        mean[c] = sums[c] * static_cast<double>(kSampleScale);
        keepLow[c] = static_cast<int>(std::ceil(mean[c] - kOutlierDistance));
        keepHigh[c] = static_cast<int>(std::floor(mean[c] + kOutlierDistance));
        replacement[c] = static_cast<std::uint32_t>(mean[c]);
    }
    ColumnSums clean{};
    for (std::size_t n = 0; n < kSampleRows; ++n) {
        const std::uint8_t *row = sampleRow(file, n);
        for (std::size_t c = 0; c < kBitmapColumns; ++c) {
            const int v = row[c];
            clean[c] += (v < keepLow[c] || v > keepHigh[c]) ? replacement[c]
                                                            : static_cast<std::uint32_t>(v);
        }
    }
    for (std::size_t c = 0; c < kBitmapColumns; ++c) {
        const double cleanMean = clean[c] * static_cast<double>(kSampleScale);
        double diff = kDiffWhenNotAboveOffset;
        if (cleanMean > offsets[c])
            diff = cleanMean - offsets[c];
        else
            platform::showMessage("OFFSET < GAIN", nullptr);
        // A column barely above its offset would need a gain past the 16-bit entry: it gets
        // the largest one instead of a wrapped value.
        gains[c] = static_cast<std::uint16_t>(
            std::min(std::trunc(kTargetLevel / diff * kUnityGain), kMaxGain));
    }
}

/// The four steps in their order: file, side, and what it yields.
struct ReferenceStep {
    const char *path;
    bool up;
    ReferenceKind kind;
};
constexpr ReferenceStep kSteps[] = {
    {"C:\\offset_up.bmp", true, ReferenceKind::Offsets},
    {"C:\\gain_up.bmp", true, ReferenceKind::Gains},
    {"c:\\offset_down.bmp", false, ReferenceKind::Offsets},
    {"C:\\gain_down.bmp", false, ReferenceKind::Gains},
};

constexpr std::uint32_t kMaxPlausibleGain = 1280;  // 5.0
constexpr int kMaxPlausibleOffset = 48;
}  // namespace

int ReadReferenceBitmap(const std::filesystem::path &path,
                        std::span<std::uint16_t, kBitmapColumns> gains,
                        std::span<std::int8_t, kBitmapColumns> offsets, ReferenceKind kind) {
    const auto file = platform::readFile(path, kBitmapFileBytes);
    if (!file || file->size() < kBitmapFileBytes) {
        log::debug(log::Category::Calib, "reference %s: %s", path.string().c_str(),
                   file ? "shorter than 3020150 bytes" : "cannot be read");
        return 1;
    }
    if (kind == ReferenceKind::Offsets)
        computeOffsets(file->data(), offsets);
    else
        computeGains(file->data(), offsets, gains);
    return 0;
}

int BuildCalibFromReferences(CalibData &block) {
    std::array<std::uint16_t, kBitmapColumns> gains{};
    std::array<std::int8_t, kBitmapColumns> offsets{};
    for (int step = 0; step < 4; ++step) {
        const ReferenceStep &s = kSteps[step];
        if (ReadReferenceBitmap(platform::driveCPath(s.path), gains, offsets, s.kind) != 0)
            return step + 1;
        const bool offsetsOnly = s.kind == ReferenceKind::Offsets;
        // The up side is stored mirrored as soon as both its tables are known; the down
        // side's offsets go in on their own, before its gains are read.
        if (s.up && offsetsOnly) continue;
        for (std::size_t c = 0; c < kBitmapColumns; ++c) {
            const std::size_t position = s.up ? upColumnPosition(c) : downColumnPosition(c);
            if (s.up || offsetsOnly) block.offset[position] = offsets[c];
            if (!offsetsOnly) block.gain[3][position] = gains[c];
        }
    }
    return 0;
}

void reportImplausibleCalibration(const CalibData &block) {
    int gainFindings = 0, offsetFindings = 0;
    char first[2][256] = {"", ""};
    for (std::size_t i = 0; i < kLinePositions; ++i) {
        if (block.gain[3][i] > kMaxPlausibleGain && gainFindings++ == 0)
            std::snprintf(first[0], sizeof first[0], "GAIN值出现异常。gain:%d,i:%zu",
                          block.gain[3][i], i);
        if (block.offset[i] > kMaxPlausibleOffset && offsetFindings++ == 0)
            std::snprintf(first[1], sizeof first[1], "OFFSET值出现异常。offset:%d,i:%zu",
                          block.offset[i], i);
    }
    if (gainFindings == 0 && offsetFindings == 0) return;
    log::debug(
        log::Category::Calib, "calibration check: %d gains above %u, %d offsets above %d%s%s%s%s",
        gainFindings, kMaxPlausibleGain, offsetFindings, kMaxPlausibleOffset,
        gainFindings ? "; first: " : "", first[0], offsetFindings ? "; first: " : "", first[1]);
}

std::int32_t CDuplexScanner::SetCalibdata() {
    if (const int failedStep = BuildCalibFromReferences(calib_); failedStep != 0) {
        log::debug(log::Category::Calib, "reference calibration stopped at step %d", failedStep);
        return 1;
    }
    reportImplausibleCalibration(calib_);
    DumpCalibData(calib_, calibDumpPath());
    return 0;
}

}  // namespace rlx
