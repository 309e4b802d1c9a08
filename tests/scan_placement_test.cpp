// scan_placement_test.cpp: what each image buffer receives, by image mode, format and variant.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "calib/CorrectPixel.h"
#include "device/CDuplexScanner.h"
#include "scan/LineGeometry.h"
#include "scan/RowPlacement.h"
#include "sim/InProcessLink.h"
#include "sim/VirtualUnit.h"
#include "support/ImageCases.h"
#include "usb/CEzUsbPort.h"

namespace rlx::test {
namespace {

// Puts chosen raw lines into a virtual unit, fetches them through the device object and compares
// both row buffers with values worked out pixel by pixel. A test sets modes and calibration as
// needed, then serves lines, then fetches, since the fetch uses the settings in force and advances
// the unit's read position. The variant picks both the image mode word and the side to be
// mirrored. The closing parameterised test leaves the device out and holds each placement path
// against the scalar one. Pixels of a side run from 0 to 1287, so the mirror of pixel m is 1287 -
// m.
constexpr int kLast = 1287;

/// A device object on its own virtual unit, whose scan buffer a test fills with chosen lines.
class ImagePlacementTest : public ::testing::Test {
protected:
    // Variant 0 uses modeA and variant 1 uses modeB. The assertion is fatal only to this helper:
    // on failure it records the error and returns, and the calling test goes on.
    void setModes(std::uint32_t modeA, std::uint32_t modeB) {
        std::uint8_t record[ScanModeBlock::kBytes];
        ScanModeBlock{1, modeA, 16, modeB, 16}.encode(record);
        ASSERT_EQ(device_.SetScanMode(record), 0);
    }
    // Replaces the whole scan buffer and rewinds it, so the next fetch starts at byte 0 of these
    // lines whatever an earlier fetch consumed.
    void serve(const std::vector<std::uint8_t> &lines) {
        unit_.withState([&](sim::UnitState &s) {
            s.scan.scanning = true;
            s.scan.data = lines;
            s.scan.readPosition = 0;
        });
    }
    static std::vector<std::uint8_t> randomLines(std::size_t bytes, std::uint32_t seed) {
        std::vector<std::uint8_t> lines(bytes);
        for (auto &b : lines)
            b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        return lines;
    }
    /// Gain tables that differ from each other and along the line; small offsets of both signs.
    void distinctCalibration() {
        CalibData &calib = device_.calibData();
        for (std::size_t i = 0; i < kLinePositions; ++i) {
            // The cast to int comes before the subtraction because i is unsigned; offsets run from
            // -5 to 5.
            calib.offset[i] = static_cast<std::int8_t>(static_cast<int>(i % 11) - 5);
            // The tables occupy separate ranges, 200..212, 240..252, 280..292 and so on, so no
            // entry of one equals an entry of another. The periods 11 and 13 differ, so the
            // pairing of offset and gain also changes along the line. Table 2 at position 20 holds
            // 200 + 80 + 7 = 287.
            for (std::size_t t = 0; t < kGainTables; ++t)
                calib.gain[t][i] = static_cast<std::uint16_t>(200 + 40 * t + i % 13);
        }
    }

    // The declaration order matters: the link in port_ is built on unit_, and device_ on port_.
    // Members are constructed in this order and destroyed in reverse, so each outlives what uses
    // it.
    sim::VirtualUnit unit_;
    CEzUsbPort port_{sim::makeInProcessLink(unit_)};
    CDuplexScanner device_{port_};
};

TEST_F(ImagePlacementTest, GrayLinesAreCorrectedWithTheGainTableOfTheirImageMode) {
    distinctCalibration();
    const CalibData &calib = device_.calibData();
    // Modes without a table must deliver raw bytes exactly, including those outside 20..240 that
    // correction would clamp.
    const struct {
        std::uint32_t mode;
        int table;  // -1: uncorrected
    } cases[] = {{1, 2},  {2, 1},  {4, 0},  {7, 3},  {8, 3},
                 {0, -1}, {3, -1}, {5, -1}, {6, -1}, {9, -1}};
    for (const auto &c : cases) {
        // Both words get the same mode, so the result depends on the mode alone and not on which
        // word the variant reads.
        setModes(c.mode, c.mode);
        const auto line = randomLines(kGrayLineBytes, c.mode);
        serve(line);
        std::vector<std::uint8_t> up(1288), down(1288);
        ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), 1, 1), 1) << c.mode;
        // Variant 1 keeps the up side in the unit's order.
        for (std::size_t k = 0; k < kSidePixels; ++k) {
            // Offset and gain are looked up by position in the received line, not by pixel number
            // within the side, so the expected value uses p for all three arrays.
            const std::size_t p = upPosition(k);
            const std::uint8_t expected =
                c.table < 0 ? line[p]
                            : CorrectPixel(line[p], calib.offset[p], calib.gain[c.table][p]);
            ASSERT_EQ(up[k], expected) << "mode " << c.mode << " pixel " << k;
        }
    }
}

// No mode is set here: a newly built device already treats its lines as colour.
TEST_F(ImagePlacementTest, ColourPlanesAreCorrectedWithGainTablesTwoOneAndZero) {
    distinctCalibration();
    const CalibData &calib = device_.calibData();
    const auto line = randomLines(kColourLineBytes, 7);
    serve(line);
    std::vector<std::uint8_t> up(3864), down(3864);
    ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), 1, 0), 1);
    for (std::size_t k = 0; k < kSidePixels; ++k) {
        // This pixel is replaced by the mean of its neighbours after correction, so the formula
        // does not describe it.
        if (k == kPatchedUpPixel) continue;
        for (std::size_t plane = 0; plane < 3; ++plane) {
            const std::size_t p = upPosition(k);
            // The line holds three whole planes one after another, while the row interleaves them,
            // three bytes per pixel. Plane 0 is therefore read from the start of the line, written
            // at 3 * k and corrected with table 2.
            const std::uint8_t raw = line[plane * kPlaneBytes + p];
            ASSERT_EQ(up[3 * k + plane],
                      CorrectPixel(raw, calib.offset[p], calib.gain[2 - plane][p]))
                << "pixel " << k << " plane " << plane;
        }
    }
}

TEST_F(ImagePlacementTest, VariantSelectsTheImageModeWordAndSoTheLineSize) {
    setModes(1, 16);
    // Ten colour lines are more than both fetches need, so the read position reflects the line
    // size chosen and not a shortage of data.
    serve(randomLines(10 * kColourLineBytes, 3));
    // Buffers sized for a colour row also hold the shorter gray row of the first fetch.
    std::vector<std::uint8_t> up(3864), down(3864);
    const auto consumed = [&] {
        return unit_.withState([](sim::UnitState &s) { return s.scan.readPosition; });
    };
    ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), 1, 0), 1);
    EXPECT_EQ(consumed(), kGrayLineBytes);
    ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), 1, 1), 1);
    // The position adds up over both calls: 2576 bytes for the gray line plus 7728 for the colour
    // one gives 10304.
    EXPECT_EQ(consumed(), kGrayLineBytes + kColourLineBytes);
}

/// Rows of one line by the documented table, written out pixel by pixel.
struct ExpectedRows {
    std::vector<std::uint8_t> up, down;
};

// Exactly one side is mirrored. Variant 1 keeps the up side in order and mirrors the down side;
// every other value does the opposite, so at variant 0 row byte 0 of the up side comes from up
// pixel 1287.
ExpectedRows grayRows(const std::vector<std::uint8_t> &line, int variant) {
    ExpectedRows rows{std::vector<std::uint8_t>(1288), std::vector<std::uint8_t>(1288)};
    for (int m = 0; m <= kLast; ++m) {
        const auto um = static_cast<std::size_t>(variant == 1 ? m : kLast - m);
        const auto dm = static_cast<std::size_t>(variant == 1 ? kLast - m : m);
        rows.up[static_cast<std::size_t>(m)] = line[upPosition(um)];
        rows.down[static_cast<std::size_t>(m)] = line[downPosition(dm)];
    }
    return rows;
}

// The mirroring rule is the reverse of the gray one: here variant 0 keeps the up side in order,
// and every other value mirrors it. The two sides also store their planes in opposite order.
ExpectedRows colourRows(const std::vector<std::uint8_t> &line, int variant) {
    ExpectedRows rows{std::vector<std::uint8_t>(3864), std::vector<std::uint8_t>(3864)};
    const auto plane = [&](std::size_t n, std::size_t position) {
        return line[n * kPlaneBytes + position];
    };
    for (int m = 0; m <= kLast; ++m) {
        const auto um = static_cast<std::size_t>(variant == 0 ? m : kLast - m);
        const auto dm = static_cast<std::size_t>(variant == 0 ? kLast - m : m);
        for (std::size_t c = 0; c < 3; ++c) {
            rows.up[3 * static_cast<std::size_t>(m) + c] =
                plane(c, upPosition(um));  // (P0, P1, P2)
            rows.down[3 * static_cast<std::size_t>(m) + c] =
                plane(2 - c, downPosition(dm));  // (P2, P1, P0)
        }
    }
    // Up pixel 661 lands at 1287 - 661 = 626 when the row is mirrored. The replacement follows the
    // loop because it overwrites what the loop stored there.
    const std::size_t patched = variant == 0 ? 661 : 626;
    for (std::size_t c = 0; c < 3; ++c) {
        // Two pixels on each side of 661 are averaged, leaving out 661 itself. The bytes are
        // widened before adding, so the largest sum, 1020, fits, and the division truncates.
        const unsigned sum = plane(c, upPosition(659)) + plane(c, upPosition(660)) +
                             plane(c, upPosition(662)) + plane(c, upPosition(663));
        rows.up[3 * patched + c] = static_cast<std::uint8_t>(sum / 4);
    }
    return rows;
}

TEST_F(ImagePlacementTest, EachLineFormatAndVariantMirrorsAndOrdersAsDocumented) {
    // Unity calibration with raw values inside 20..240 leaves the bytes as they came.
    device_.calibData().setUnity();
    for (const ImagePaths paths : availableImagePaths()) {
        device_.setImagePaths(paths);
        const std::string pathName = imagePathsName(paths);
        for (const bool colour : {false, true}) {
            // The values 2 and -1 stand for everything other than 0 and 1: gray lines treat them
            // like 0, colour lines like 1.
            for (const int variant : {0, 1, 2, -1}) {
                const std::uint32_t mode = colour ? 16 : 7;
                // Setting both words alike fixes the line format for all four variants, so a
                // difference can only come from mirroring or byte order.
                setModes(mode, mode);
                const std::size_t lineBytes = colour ? kColourLineBytes : kGrayLineBytes;
                auto lines = randomLines(3 * lineBytes, static_cast<std::uint32_t>(variant + 10));
                // The remainder is 0..220, so the bytes cover 20..240 with both ends included.
                for (auto &b : lines) b = static_cast<std::uint8_t>(20 + b % 221);
                serve(lines);
                // Each line carries both sides in equal parts, so a row for one side is half a
                // line: 1288 bytes for gray, 3864 for colour.
                const std::size_t rowBytes = lineBytes / 2;
                std::vector<std::uint8_t> up(3 * rowBytes), down(3 * rowBytes);
                ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), 3, variant), 3);
                for (std::size_t m = 0; m < 3; ++m) {
                    const std::vector<std::uint8_t> line(
                        lines.begin() + static_cast<std::ptrdiff_t>(m * lineBytes),
                        lines.begin() + static_cast<std::ptrdiff_t>((m + 1) * lineBytes));
                    const ExpectedRows rows =
                        colour ? colourRows(line, variant) : grayRows(line, variant);
                    const std::size_t row = (2 - m) * rowBytes;  // first line, last row
                    EXPECT_TRUE(std::equal(rows.up.begin(), rows.up.end(),
                                           up.begin() + static_cast<std::ptrdiff_t>(row)))
                        << pathName << (colour ? " colour" : " gray") << " variant " << variant
                        << " line " << m << " up";
                    EXPECT_TRUE(std::equal(rows.down.begin(), rows.down.end(),
                                           down.begin() + static_cast<std::ptrdiff_t>(row)))
                        << pathName << (colour ? " colour" : " gray") << " variant " << variant
                        << " line " << m << " down";
                }
                if (!colour && variant == 0) {
                    // The first line received sits in the last of the three rows, at 2 * rowBytes.
                    // Variant 0 mirrors it, so its first byte is up pixel 1287, found at line byte
                    // 2573. This literal checks the position functions, on which the expected rows
                    // also depend.
                    EXPECT_EQ(up[2 * rowBytes],
                              lines[2573]);  // gray row byte 0, first line received
                }
            }
        }
    }
}

TEST_F(ImagePlacementTest, OnlyColourUpRowsGetPixel661Replaced) {
    device_.calibData().setUnity();
    std::vector<std::uint8_t> line(kColourLineBytes, 100);
    for (std::size_t n = 0; n < 3; ++n) {
        std::uint8_t *plane = line.data() + n * kPlaneBytes;
        // The four neighbours add up to 221, 222 and 223 in the three planes. Each gives 55 after
        // truncation, while rounding would turn the last two into 56.
        plane[upPosition(659)] = static_cast<std::uint8_t>(40 + n);
        plane[upPosition(660)] = 50;
        // A value far from its neighbours makes the result show whether the pixel was kept or
        // entered the mean.
        plane[upPosition(661)] = 230;
        plane[upPosition(662)] = 61;
        plane[upPosition(663)] = 70;
        // The down side gets the same outlier at the same pixel number, and there it has to
        // survive.
        plane[downPosition(661)] = 230;
    }
    for (const int variant : {0, 1}) {
        // The previous fetch consumed the line, so it is served again for each variant.
        serve(line);
        std::vector<std::uint8_t> up(3864), down(3864);
        ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), 1, variant), 1);
        // Variant 0 keeps up pixels in order and mirrors down pixels, variant 1 the reverse, so
        // pixel 661 is at 661 on one side and 626 on the other.
        const std::size_t upAt = variant == 0 ? 661 : 626;
        const std::size_t downAt = variant == 0 ? 626 : 661;
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(up[3 * upAt + c], (40 + c + 50 + 61 + 70) / 4) << variant;
            EXPECT_EQ(down[3 * downAt + c], 230) << variant;
        }
    }
}

class PlacementPathTest : public ::testing::TestWithParam<PlacementPath> {};

TEST_P(PlacementPathTest, WritesTheSameRowsAsThePlainLoop) {
    // The skip returns from the test before the path runs, so unsupported instructions are not
    // executed.
    if (!placementPathAvailable(GetParam()))
        GTEST_SKIP() << placementPathName(GetParam()) << " not available";
    std::uint32_t seed = 99;
    // One random line of colour length serves both formats; the gray pass is given the same
    // buffer.
    std::vector<std::uint8_t> line(kColourLineBytes);
    for (auto &b : line)
        b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (const bool colour : {false, true}) {
        for (const RowLayout layout : {RowLayout{false, false}, RowLayout{false, true},
                                       RowLayout{true, false}, RowLayout{true, true}}) {
            const std::size_t rowBytes = colour ? 3864 : 1288;
            // Index 0 holds the scalar rows and index 1 those of the path under test. All start as
            // zeros, so a byte the path leaves out differs wherever the scalar loop wrote a
            // nonzero value.
            std::vector<std::uint8_t> up[2], down[2];
            for (int p = 0; p < 2; ++p) {
                up[p].assign(rowBytes, 0);
                down[p].assign(rowBytes, 0);
                const auto path = p == 0 ? PlacementPath::Scalar : GetParam();
                if (colour)
                    placeColourLineWith(path, line.data(), layout, up[p].data(), down[p].data());
                else
                    placeGrayLineWith(path, line.data(), layout, up[p].data(), down[p].data());
            }
            EXPECT_EQ(up[0], up[1]) << colour << layout.upMirrored << layout.downMirrored;
            EXPECT_EQ(down[0], down[1]) << colour << layout.upMirrored << layout.downMirrored;
        }
    }
}

// Scalar is absent from the list because it is the yardstick for the others.
INSTANTIATE_TEST_SUITE_P(Paths, PlacementPathTest,
                         ::testing::Values(PlacementPath::Sse2, PlacementPath::Ssse3,
                                           PlacementPath::Avx512Vbmi),
                         [](const auto &info) {
                             return std::string(placementPathName(info.param));
                         });

}  // namespace
}  // namespace rlx::test
