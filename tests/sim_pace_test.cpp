// sim_pace_test.cpp: a paced virtual unit hands out its lines at its wire rate and moves its
// cards in a motor's time, and says what a card costs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rlx420.h"
#include "sim/Pace.h"
#include "sim/UnitState.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

struct PaceCase {
    std::optional<std::string> value;
    double bytesPerSecond;
    int drawMs, ejectMs;
};

class PaceEnvironment : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PaceEnvironment, IsReadAsTheWireRateAndTheMotorsTimes) {
    ScopedEnv pace("RLX420_SIM_PACE", GetParam().value);
    const sim::Pace read = sim::paceFromEnvironment();
    EXPECT_EQ(read.bytesPerSecond, GetParam().bytesPerSecond);
    EXPECT_EQ(read.drawMs, GetParam().drawMs);
    EXPECT_EQ(read.ejectMs, GetParam().ejectMs);
}

INSTANTIATE_TEST_SUITE_P(Values, PaceEnvironment,
                         ::testing::Values(PaceCase{std::nullopt, 0, 0, 0}, PaceCase{"0", 0, 0, 0},
                                           PaceCase{"usb2", 40e6, 400, 300},
                                           PaceCase{"1000000", 1e6, 400, 300},
                                           PaceCase{"2.5e7", 25e6, 400, 300},
                                           // Unreadable: logged, unpaced.
                                           PaceCase{"fast", 0, 0, 0}, PaceCase{"-5", 0, 0, 0},
                                           PaceCase{"1e999", 0, 0, 0}, PaceCase{"usb3", 0, 0, 0}));

TEST(UnitTimeForACard, IsTheDrawEveryLineAtTheRateAndTheEject) {
    // A colour frame is 2344 lines of 7728 bytes, a gray one 2344 lines of 2576.
    EXPECT_DOUBLE_EQ(sim::unitSecondsForCard(sim::Pace::atRate(40e6), 16),
                     0.4 + 2344.0 * 7728 / 40e6 + 0.3);
    EXPECT_DOUBLE_EQ(sim::unitSecondsForCard(sim::Pace::atRate(1e6), 7),
                     0.4 + 2344.0 * 2576 / 1e6 + 0.3);
    EXPECT_EQ(sim::unitSecondsForCard(sim::Pace{}, 16), 0.0);
}

/// A served unit at 8 MB/s: a colour card's lines take over two seconds to come.
class PacedUnitTest : public VirtualUnitTest {
protected:
    unsigned cardStatus() {
        unsigned value = 0xFFFF;
        EXPECT_EQ(IO_GetCardStatus(&value), 0);
        return value;
    }
    /// Polls the card status every 10 ms, for at most 30 s, until it is \p wanted.
    bool waitForCard(sim::CardPosition wanted) {
        for (int i = 0; i < 3000; ++i) {
            if (cardStatus() == static_cast<unsigned>(wanted)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    ScopedEnv pace_{"RLX420_SIM_PACE", "8000000"};
};

TEST_F(PacedUnitTest, TheLinesBecomeReadyOverTimeAndAllCome) {
    constexpr unsigned kFrameBytes = 7728u * 2344u;
    ASSERT_EQ(IO_StartSuckCard(), 0);
    unsigned device = 0;
    ASSERT_EQ(IO_GetDeviceStatus(&device), 0);
    // The motor is drawing the card, or (on a stalled machine) has drawn it already.
    if (cardStatus() != static_cast<unsigned>(sim::CardPosition::Inside)) {
        EXPECT_NE(device & sim::kDeviceBusySuck, 0u);
    }
    ASSERT_TRUE(waitForCard(sim::CardPosition::Inside));

    const unsigned record[5] = {1, 16, 16, 16, 16};
    ASSERT_EQ(IO_SetScanModeK5(record), 0);
    ASSERT_EQ(IO_BeginScan(), 0);
    unsigned first = 0;
    ASSERT_EQ(IO_GetScanDataLength(&first), 0);
    EXPECT_LT(first, kFrameBytes);
    std::vector<unsigned> seen{first};
    for (int i = 0; i < 3000 && seen.back() < kFrameBytes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        unsigned ready = 0;
        ASSERT_EQ(IO_GetScanDataLength(&ready), 0);
        ASSERT_GE(ready, seen.back()) << "the ready bytes went back";
        ASSERT_EQ(ready % 7728u, 0u) << "ready bytes are whole lines";
        seen.push_back(ready);
    }
    EXPECT_EQ(seen.back(), kFrameBytes);
    // Some reading lies between the first and the last: the lines came over time.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [&](unsigned r) { return r > first && r < kFrameBytes; }));
    std::vector<unsigned char> up(RLX420_COLOUR_ROW_BYTES * 2344), down(up.size());
    EXPECT_EQ(IO_GetImageBlockK5(up.data(), down.data(), 2344, 0), 2344);
    ASSERT_EQ(IO_EndScan(), 0);

    ASSERT_EQ(IO_EjectCard(), 0);
    ASSERT_TRUE(waitForCard(sim::CardPosition::None)) << "the ejected card was never taken";
}

class PacedPileTest : public PacedUnitTest {
protected:
    ScopedEnv cards_{"RLX420_SIM_CARDS", "2"};
};

// At a paced unit the person keeps up: a host that polls loses no more than its own polling
// between one card and the next.
TEST_F(PacedPileTest, TheEjectedCardIsTakenAndTheNextLaidAtTheNextExchanges) {
    ASSERT_EQ(IO_StartSuckCard(), 0);
    ASSERT_TRUE(waitForCard(sim::CardPosition::Inside));
    ASSERT_EQ(IO_EjectCard(), 0);
    EXPECT_EQ(cardStatus(), static_cast<unsigned>(sim::CardPosition::AtSlot))
        << "the card shows at the slot while the rollers still hold it";
    std::this_thread::sleep_for(std::chrono::milliseconds(sim::kEjectMs + 100));
    EXPECT_EQ(cardStatus(), static_cast<unsigned>(sim::CardPosition::None));
    EXPECT_EQ(cardStatus(), static_cast<unsigned>(sim::CardPosition::AtSlot));
}

}  // namespace
}  // namespace rlx::test
