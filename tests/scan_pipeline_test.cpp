// scan_pipeline_test.cpp: each line's way to its rows, on every pair of paths and the fused
// pass, against the formula applied byte by byte and the plain placement loop.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "calib/CorrectPixel.h"
#include "scan/LinePipeline.h"
#include "support/ImageCases.h"

namespace rlx::test {
namespace {

constexpr RowLayout kLayouts[] = {{false, false}, {false, true}, {true, false}, {true, true}};

struct Rows {
    std::vector<std::uint8_t> up, down;
};

/// What a line must become: every byte through CorrectPixel, then the plain placement loop.
Rows plainRows(std::vector<std::uint8_t> line, const LineFormat &format, RowLayout layout,
               const CalibData &calib) {
    const std::size_t planes = format.colour ? kColourPlanes : 1;
    for (std::size_t plane = 0; plane < planes && (format.colour || format.grayGainTable >= 0);
         ++plane) {
        const std::uint16_t *gain =
            calib.gain[format.colour ? kPlaneGainTable[plane] : format.grayGainTable];
        for (std::size_t i = 0; i < kPlaneBytes; ++i) {
            std::uint8_t &byte = line[plane * kPlaneBytes + i];
            byte = CorrectPixel(byte, calib.offset[i], gain[i]);
        }
    }
    Rows rows{std::vector<std::uint8_t>(format.rowBytes),
              std::vector<std::uint8_t>(format.rowBytes)};
    if (format.colour)
        placeColourLineWith(PlacementPath::Scalar, line.data(), layout, rows.up.data(),
                            rows.down.data());
    else
        placeGrayLineWith(PlacementPath::Scalar, line.data(), layout, rows.up.data(),
                          rows.down.data());
    return rows;
}

Rows pipelineRows(ImagePaths paths, std::vector<std::uint8_t> line, const LineFormat &format,
                  RowLayout layout, const CalibData &calib) {
    Rows rows{std::vector<std::uint8_t>(format.rowBytes),
              std::vector<std::uint8_t>(format.rowBytes)};
    LinePipeline(paths, format, layout, calib).run(line.data(), rows.up.data(), rows.down.data());
    return rows;
}

std::string describe(const LineFormat &format, RowLayout layout) {
    return std::string(format.colour ? "colour" : "gray") + " mode table " +
           std::to_string(format.grayGainTable) + " layout " + std::to_string(layout.upMirrored) +
           std::to_string(layout.downMirrored);
}

std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return bytes;
}

std::string pathsTestName(const ::testing::TestParamInfo<ImagePaths> &info) {
    std::string name = imagePathsName(info.param);
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

/// The paths whose correction has a form of its own inside the pipeline: the fused pass and
/// the baseline's single multiply, each with its fallback for tables of large gains.
class PipelineCorrectionPaths : public ::testing::TestWithParam<ImagePaths> {};

TEST_P(PipelineCorrectionPaths, MatchTheFormulaForEveryRawValueOffsetAndSweptGain) {
    if (!imagePathsAvailable(GetParam())) GTEST_SKIP() << "not available on this processor";
    // Position i of each plane carries offset byte i % 256, so each offset sits at ten
    // positions of each of the three planes: thirty gains of the sweep per round. The 256
    // lines of a round give every position every raw value.
    const std::vector<std::uint16_t> gains = gainSweep();
    constexpr std::size_t kSlots = 30;
    const LineFormat colour = lineFormatFor(16);
    CalibData calib{};
    for (std::size_t i = 0; i < kLinePositions; ++i)
        calib.offset[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(i % 256));
    for (std::size_t round = 0; round * kSlots < gains.size(); ++round) {
        for (std::size_t plane = 0; plane < kColourPlanes; ++plane)
            for (std::size_t i = 0; i < kLinePositions; ++i)
                calib.gain[kPlaneGainTable[plane]][i] =
                    gains[(round * kSlots + plane * 10 + i / 256) % gains.size()];
        const RowLayout layout = kLayouts[round % 4];
        for (int raw = 0; raw < 256; ++raw) {
            const std::vector<std::uint8_t> line(kColourLineBytes, static_cast<std::uint8_t>(raw));
            const Rows expected = plainRows(line, colour, layout, calib);
            const Rows actual = pipelineRows(GetParam(), line, colour, layout, calib);
            ASSERT_EQ(actual.up, expected.up) << "round " << round << " raw " << raw;
            ASSERT_EQ(actual.down, expected.down) << "round " << round << " raw " << raw;
        }
    }
}

TEST_P(PipelineCorrectionPaths, MatchTheFormulaAtTheEdgeOfTheSingleMultiply) {
    if (!imagePathsAvailable(GetParam())) GTEST_SKIP() << "not available on this processor";
    // The largest gain the single signed multiply holds, beside small ones, for every raw value
    // and offset; then the same tables with one gain past it, which the pass must notice.
    const LineFormat colour = lineFormatFor(16);
    for (const std::uint16_t largest : {std::uint16_t{8191}, std::uint16_t{8192}}) {
        CalibData calib{};
        for (std::size_t i = 0; i < kLinePositions; ++i) {
            calib.offset[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(i % 256));
            for (std::size_t table = 0; table < kGainTables; ++table)
                calib.gain[table][i] = static_cast<std::uint16_t>(i % 3 == 0 ? 8191 : i % 300);
        }
        calib.gain[kPlaneGainTable[1]][1001] = largest;
        for (int raw = 0; raw < 256; ++raw) {
            const std::vector<std::uint8_t> line(kColourLineBytes, static_cast<std::uint8_t>(raw));
            const RowLayout layout = kLayouts[raw % 4];
            const Rows expected = plainRows(line, colour, layout, calib);
            const Rows actual = pipelineRows(GetParam(), line, colour, layout, calib);
            ASSERT_EQ(actual.up, expected.up) << "largest gain " << largest << " raw " << raw;
            ASSERT_EQ(actual.down, expected.down) << "largest gain " << largest << " raw " << raw;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PipelineCorrectionPaths,
                         ::testing::Values(ImagePaths{CorrectionPath::Avx512,
                                                      PlacementPath::Avx512Vbmi},
                                           ImagePaths{CorrectionPath::Sse2, PlacementPath::Sse2},
                                           ImagePaths{CorrectionPath::Sse2, PlacementPath::Ssse3}),
                         pathsTestName);

class LinePipelinePaths : public ::testing::TestWithParam<ImagePaths> {};

TEST_P(LinePipelinePaths, WriteTheRowsOfTheFormulaAndThePlainLoop) {
    // Neighbouring positions get unrelated gains (extremes included) and offsets of both
    // signs, so a lane that slips against its table entry or a mixed-up plane shows.
    CalibData calib{};
    const auto tables = randomBytes(2 * kGainTables * kLinePositions, 5);
    const auto offsets = randomBytes(kLinePositions, 6);
    for (std::size_t t = 0; t < kGainTables; ++t)
        for (std::size_t i = 0; i < kLinePositions; ++i) {
            const std::size_t at = 2 * (t * kLinePositions + i);
            const auto word = static_cast<std::uint16_t>(tables[at] | tables[at + 1] << 8);
            calib.gain[t][i] = i % 3 == 0 ? word : static_cast<std::uint16_t>(128 + word % 400);
        }
    for (std::size_t i = 0; i < kLinePositions; ++i)
        calib.offset[i] = static_cast<std::int8_t>(offsets[i] % 64 - 16);
    // Colour, a corrected gray mode for each gain table, and a gray mode left uncorrected.
    for (const std::uint32_t mode : {16u, 1u, 2u, 4u, 7u, 3u}) {
        const LineFormat format = lineFormatFor(mode);
        for (const RowLayout layout : kLayouts) {
            const auto line = randomBytes(format.lineBytes, mode * 4 + layout.upMirrored);
            const Rows expected = plainRows(line, format, layout, calib);
            const Rows actual = pipelineRows(GetParam(), line, format, layout, calib);
            EXPECT_EQ(actual.up, expected.up) << describe(format, layout);
            EXPECT_EQ(actual.down, expected.down) << describe(format, layout);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Available, LinePipelinePaths, ::testing::ValuesIn(availableImagePaths()),
                         pathsTestName);

}  // namespace
}  // namespace rlx::test
