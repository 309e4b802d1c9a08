// scan_virtual_unit_test.cpp: the virtual unit's scans of its card, data readiness and faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "device/CDuplexScanner.h"
#include "device/LastError.h"
#include "scan/FailureMarker.h"
#include "sim/CardFaces.h"
#include "sim/InProcessLink.h"
#include "sim/SensorModel.h"
#include "sim/VirtualUnit.h"
#include "usb/CEzUsbPort.h"

namespace rlx::test {
namespace {

// Runs the scanner object against a simulated unit in the same process and compares its output
// byte for byte with the card faces the simulator holds. The fixture gives each test its own unit,
// link and device; tests shape the unit through withState and never touch the link directly. A
// scan starts with BeginScan, is drained as image rows or raw blocks, and GetScanDataLength tells
// how many bytes still wait. Modes, card position and faults are set before BeginScan; only the
// line rate is changed while a scan runs.
constexpr int kLines = sim::kCardLines;
// Bytes of one colour line for both faces: 2 faces x 3864, where 3864 is 1288 pixels x 3 bytes.
constexpr std::uint32_t kColourLine = 7728;

/// A device object on its own virtual unit, with a card drawn in and the unit's calibration.
class VirtualScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit_.withState([](sim::UnitState &s) { s.card = sim::CardPosition::Inside; });
        // The device corrects with the sensor model's own calibration. The exact comparisons with
        // the card below depend on the two matching.
        device_.calibData() = sim::SensorModel::instance().calibration();
    }
    void setModes(std::uint32_t modeA, std::uint32_t modeB) {
        std::uint8_t record[ScanModeBlock::kBytes];
        ScanModeBlock{1, modeA, 16, modeB, 16}.encode(record);
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(device_.SetScanMode(record), 0);
    }
    std::uint32_t ready() {
        std::uint32_t bytes = 0;
        // EXPECT, because ASSERT needs a function returning void; on failure the caller gets
        // whatever count was left.
        EXPECT_EQ(device_.GetScanDataLength(&bytes), 0);
        return bytes;
    }

    // Order matters: the port is built on the unit and the device on the port, and destruction
    // runs in reverse, so the device goes while both still exist.
    sim::VirtualUnit unit_{sim::FeedSettings::patternPile()};
    CEzUsbPort port_{sim::makeInProcessLink(unit_)};
    CDuplexScanner device_{port_};
};

TEST_F(VirtualScanTest, AColourScanWithVariantZeroGivesBothFacesRightReading) {
    const auto &card = sim::builtInCard();
    ASSERT_EQ(device_.BeginScan(), 0);
    // With no line rate set, the whole scan is ready at the first query.
    EXPECT_EQ(ready(), kColourLine * kLines);
    std::vector<std::uint8_t> up(3864u * kLines), down(3864u * kLines);
    ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), kLines, 0), kLines);
    EXPECT_EQ(g_lastError, 1);
    EXPECT_EQ(ready(), 0u);
    // Bottom-up rows: buffer row r holds card line kLines - 1 - r.
    for (int r = 0; r < kLines; ++r) {
        const std::uint8_t *front = card.front.row(kLines - 1 - r);
        const std::uint8_t *back = card.back.row(kLines - 1 - r);
        const std::uint8_t *upRow = up.data() + 3864u * static_cast<std::size_t>(r);
        const std::uint8_t *downRow = down.data() + 3864u * static_cast<std::size_t>(r);
        ASSERT_TRUE(std::equal(back, back + 3864, downRow)) << "back, row " << r;
        // The front is compared in two pieces around pixel 661: bytes 0 to 1982, then from 1986
        // on. The back has no such gap.
        ASSERT_TRUE(std::equal(front, front + 3 * 661, upRow)) << "front, row " << r;
        ASSERT_TRUE(std::equal(front + 3 * 662, front + 3864, upRow + 3 * 662))
            << "front, row " << r;
        for (int c = 0; c < 3; ++c) {
            const int mean = (front[3 * 659 + c] + front[3 * 660 + c] + front[3 * 662 + c] +
                              front[3 * 663 + c]) /
                             4;
            // Pixel 661 of the front is not the card's own value but the mean of pixels 659, 660,
            // 662 and 663, channel by channel, rounded down: 10, 11, 13 and 13 give 47 / 4 = 11.
            ASSERT_EQ(upRow[3 * 661 + c], mean) << "row " << r;
        }
    }
}

TEST_F(VirtualScanTest, AGrayScanReadInTwoCallsGivesTheFacesLuminance) {
    setModes(7, 7);
    ASSERT_EQ(device_.BeginScan(), 0);
    std::vector<std::uint8_t> up(1288u * kLines), down(1288u * kLines);
    // Successive calls continue where the previous one stopped; each fills its buffers bottom-up.
    constexpr int kFirst = 1001;
    // The first 1001 card lines belong in the last 1001 buffer rows, so this call is handed the
    // address of row kLines - 1001. The second call then fills the rows above it from row 0, and
    // the two meet without a gap.
    ASSERT_EQ(device_.GetImageBlockK5(up.data() + 1288u * (kLines - kFirst),
                                      down.data() + 1288u * (kLines - kFirst), kFirst, 1),
              kFirst);
    ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), kLines - kFirst, 1), kLines - kFirst);
    const auto &card = sim::builtInCard();
    for (int r = 0; r < kLines; ++r) {
        for (int x = 0; x < sim::kCardWidth; ++x) {
            const int line = kLines - 1 - r;
            const std::size_t at =
                1288u * static_cast<std::size_t>(r) + static_cast<std::size_t>(x);
            ASSERT_EQ(up[at], sim::luminance(card.front.at(x, line))) << r << "," << x;
            ASSERT_EQ(down[at], sim::luminance(card.back.at(x, line))) << r << "," << x;
        }
    }
}

TEST_F(VirtualScanTest, WithoutACardTheScanAndTheLengthQueryAnswerANonZeroStatus) {
    // Undoes the fixture's drawn-in card.
    unit_.withState([](sim::UnitState &s) { s.card = sim::CardPosition::AtSlot; });
    EXPECT_NE(device_.BeginScan(), 0);
    std::uint32_t bytes = 0;
    EXPECT_NE(device_.GetScanDataLength(&bytes), 0);
}

TEST_F(VirtualScanTest, ReadyDataCountsDownAsBlocksAreRead) {
    ASSERT_EQ(device_.BeginScan(), 0);
    std::vector<std::uint8_t> up(3864 * 6), down(3864 * 6);
    ASSERT_EQ(device_.GetImageBlockK5(up.data(), down.data(), 6, 0), 6);
    // Six lines taken lower the count by 6 x 7728 = 46368 bytes.
    EXPECT_EQ(ready(), kColourLine * (kLines - 6));
    ASSERT_EQ(device_.EndScan(), 0);
    std::uint32_t bytes = 0;
    EXPECT_NE(device_.GetScanDataLength(&bytes), 0);  // no scan any more
}

TEST_F(VirtualScanTest, FaultsMarkAChosenBlockShortenTheReadyCountAndFailTheLengthQuery) {
    unit_.withState([](sim::UnitState &s) {
        s.scan.markerInBlock = 1;
        s.scan.readyShortfall = 1;
        // Queries count from zero: numbers 0 and 1 below succeed, and number 2, the third, returns
        // the status set here.
        s.scan.lengthFailsFromQuery = 2;
        s.scan.lengthFailureStatus = 0x44;
    });
    ASSERT_EQ(device_.BeginScan(), 0);
    // One byte short, so the count is no longer a whole number of lines.
    EXPECT_EQ(ready(), kColourLine * kLines - 1);
    EXPECT_EQ(ready(), kColourLine * kLines - 1);
    std::uint32_t bytes = 0;
    EXPECT_EQ(device_.GetScanDataLength(&bytes), 0x44);

    constexpr std::uint32_t n = 4 * kColourLine;
    std::vector<std::uint8_t> block(n + 1032);
    for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(device_.ReadScanBlock(block.data(), n), 1);
        // Blocks count from zero too, so only the second of three carries the marker. The search
        // skips the first 8 bytes and covers n = 30912, which is why the buffer must be larger
        // than n.
        EXPECT_EQ(hasFailureMarker(block.data() + 8, n), b == 1) << "block " << b;
    }
}

TEST_F(VirtualScanTest, InLineRateModeDataBecomesReadyOverTime) {
    // Slow enough that the lines cannot all be there by the first query even when making the
    // frame is slow (a sanitizer build on a loaded machine); the clock runs from BeginScan.
    unit_.withState([](sim::UnitState &s) { s.scan.linesPerSecond = 100; });
    ASSERT_EQ(device_.BeginScan(), 0);
    const std::uint32_t early = ready();
    EXPECT_LT(early, kColourLine * kLines);
    // Only complete lines are reported, never part of one.
    EXPECT_EQ(early % kColourLine, 0u);
    std::uint32_t later = early;
    // Polls for at least 10 seconds before giving up; at 100 lines a second a new line is due
    // about every 10 ms.
    for (int i = 0; i < 1000 && later == early; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        later = ready();
    }
    EXPECT_GT(later, early);
    EXPECT_EQ(later % kColourLine, 0u);
    // A faster sensor on the same clock: everything it would have made by now is there.
    unit_.withState([](sim::UnitState &s) { s.scan.linesPerSecond = 1e7; });
    // The count stops at the card's length, however many lines the rate would allow.
    EXPECT_EQ(ready(), kColourLine * kLines);
}

}  // namespace
}  // namespace rlx::test
