// calib_virtual_unit_test.cpp: calibration end to end with the virtual unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/CardFaces.h"
#include "sim/ReferenceScans.h"
#include "sim/SensorModel.h"
#include "sim/VirtualUnit.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Runs calibration and scanning against the simulated unit and compares the results with the
// simulator's own data. One test loads the unit's calibration block, scans the card and expects
// the corrected lines to equal the card's faces. The other measures how uneven a gray scan of a
// white sheet is, calibrates from reference scans and measures again. Messages from the library
// are counted in messages_, and both tests expect none.
constexpr int kLines = sim::kCardLines;

class CalibrationEndToEndTest : public VirtualUnitTest {
protected:
    void SetUp() override {
        VirtualUnitTest::SetUp();
        IO_SetMessageHandler(
            [](const char *, const char *, void *user) { ++*static_cast<int *>(user); },
            &messages_);
    }
    void TearDown() override {
        IO_SetMessageHandler(nullptr, nullptr);
        VirtualUnitTest::TearDown();
    }
    void setModes(unsigned mode) {
        // A control word, then a mode and a parameter for each of the two sides, which get the
        // same mode here.
        const unsigned record[5] = {1, mode, 16, mode, 16};
        ASSERT_EQ(IO_SetScanModeK5(record), 0);
    }
    /// A gray scan of the white sheet in mode 7: the spread of all its values.
    int whiteSheetSpread(int lines) {
        // Set before the scan begins, and left at White afterwards.
        unit().withState([](sim::UnitState &s) { s.scan.target = sim::ScanTarget::White; });
        setModes(7);
        EXPECT_EQ(IO_BeginScan(), 0);
        std::vector<unsigned char> up(RLX420_GRAY_ROW_BYTES * lines),
            down(RLX420_GRAY_ROW_BYTES * lines);
        EXPECT_EQ(IO_GetImageBlockK5(up.data(), down.data(), lines, 1), lines);
        EXPECT_EQ(IO_EndScan(), 0);
        const auto [upLow, upHigh] = std::minmax_element(up.begin(), up.end());
        const auto [downLow, downHigh] = std::minmax_element(down.begin(), down.end());
        low_ = std::min(*upLow, *downLow);
        // Uses the low_ assigned just above, so the order matters. The extremes are taken over
        // both sides together, so a level difference between the sides counts as spread.
        return std::max(*upHigh, *downHigh) - low_;
    }
    int messages_ = 0;
    int low_ = 0;
    // Compared pixel for pixel with the full-frame pattern; set before SetUp makes the unit.
    ScopedEnv pattern_{"RLX420_SIM_CARDS", "pattern"};
};

TEST_F(CalibrationEndToEndTest, TheUnitsOwnBlockTurnsItsRawLinesIntoTheCardsFaces) {
    std::vector<unsigned char> buffer(RLX420_CALIB_BYTES, 0xEE);
    ASSERT_EQ(IO_GetCalibData(buffer.data()), 0);
    const auto *block =
        reinterpret_cast<const unsigned char *>(&sim::SensorModel::instance().calibration());
    // The host's buffer is compared up to byte 23184 only, while calibrate.txt must hold the full
    // 23188-byte block.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 23184, block));
    EXPECT_EQ(readAll(dir_ / "calibrate.txt"), std::vector<std::uint8_t>(block, block + 23188));

    ASSERT_EQ(IO_StartSuckCard(), 0);
    ASSERT_EQ(IO_BeginScan(), 0);
    std::vector<unsigned char> up(RLX420_COLOUR_ROW_BYTES * kLines),
        down(RLX420_COLOUR_ROW_BYTES * kLines);
    ASSERT_EQ(IO_GetImageBlockK5(up.data(), down.data(), kLines, 0), kLines);
    EXPECT_EQ(IO_GetDeviceError(), 1);
    const auto &card = sim::builtInCard();
    for (int r = 0; r < kLines; ++r) {
        const std::uint8_t *front = card.front.row(kLines - 1 - r);
        const std::uint8_t *back = card.back.row(kLines - 1 - r);
        const unsigned char *upRow =
            up.data() + RLX420_COLOUR_ROW_BYTES * static_cast<std::size_t>(r);
        const unsigned char *downRow =
            down.data() + RLX420_COLOUR_ROW_BYTES * static_cast<std::size_t>(r);
        ASSERT_TRUE(std::equal(back, back + 3864, downRow)) << r;
        // The up side shows the front face. Pixel 661, bytes 1983 to 1985, is left out of the
        // comparison, which resumes at pixel 662.
        ASSERT_TRUE(std::equal(front, front + 3 * 661, upRow)) << r;
        ASSERT_TRUE(std::equal(front + 3 * 662, front + 3864, upRow + 3 * 662)) << r;
    }
    EXPECT_EQ(messages_, 0);
}

TEST_F(CalibrationEndToEndTest, ReferencesFromTheUnitMakeAGrayScanOfTheWhiteSheetFlat) {
    const int before = whiteSheetSpread(64);
    // Has to come before IO_SetCalibdata, which works from these scans.
    ASSERT_TRUE(sim::writeReferenceScans());
    ASSERT_EQ(IO_SetCalibdata(), 0);
    EXPECT_EQ(readAll(dir_ / "calibrate.txt").size(), 23188u);
    const int after = whiteSheetSpread(64);
    // Without this, a sheet that was already flat would let the test pass with no correction at
    // all.
    EXPECT_GT(before, 20);
    EXPECT_LE(after, 2);
    // low_ now belongs to the second scan, as each call overwrites it.
    EXPECT_GE(low_, 228);  // scaled to the level 230
    EXPECT_EQ(messages_, 0);
}

}  // namespace
}  // namespace rlx::test
