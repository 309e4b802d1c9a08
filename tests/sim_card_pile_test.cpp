// sim_card_pile_test.cpp: the virtual unit is fed a pile of cards, one after another, as a
// person at the unit would.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rlx420.h"
#include "sim/UnitState.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Far more polls than the person ever needs for a move, so a missing card is a real absence.
constexpr int kPollLimit = 40;

struct PileCase {
    std::optional<std::string> cardsEnv;  ///< RLX420_SIM_CARDS; nullopt leaves it unset
    unsigned cardsFed;
};

class CardPileTest : public VirtualUnitTest, public ::testing::WithParamInterface<PileCase> {
protected:
    // The pile is dealt when the unit is built, in SetUp: the variable must be set before.
    CardPileTest() : cardsEnv_("RLX420_SIM_CARDS", GetParam().cardsEnv) {}

    ScopedEnv cardsEnv_;
};

TEST_P(CardPileTest, EachEjectedCardIsTakenAndTheNextArrivesUntilThePileIsEmpty) {
    unsigned fed = 0;
    // A batch host: draw the card in (waiting for one when the slot is empty), eject it, and
    // wait until the person has taken it before asking for the next.
    for (;;) {
        const unsigned before = cardStatus();
        ASSERT_EQ(IO_StartSuckCard(), 0);
        if (!pollUntil(sim::CardPosition::Inside)) break;
        ++fed;
        if (before != static_cast<unsigned>(sim::CardPosition::AtSlot)) {
            // The draw waited at an empty slot and took the card when it arrived.
            unsigned device = 0;
            EXPECT_EQ(IO_GetDeviceStatus(&device), 0);
            EXPECT_EQ(device & sim::kDeviceBusySuck, 0u);
        }
        ASSERT_EQ(IO_EjectCard(), 0);
        EXPECT_EQ(cardStatus(), static_cast<unsigned>(sim::CardPosition::AtSlot));
        ASSERT_TRUE(pollUntil(sim::CardPosition::None)) << "the ejected card was never taken";
        ASSERT_LE(fed, 10u);
    }
    EXPECT_EQ(fed, GetParam().cardsFed);
    EXPECT_EQ(IO_CancelSuckCard(), 0);
    unsigned sensors = 0xFFFF;
    EXPECT_EQ(IO_GetSensorStatus(&sensors), 0);
    EXPECT_EQ(sensors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Piles, CardPileTest,
                         ::testing::Values(PileCase{std::nullopt, 1}, PileCase{"0", 0},
                                           PileCase{"1", 1}, PileCase{"3", 3}, PileCase{"two", 1},
                                           PileCase{"-2", 1}, PileCase{"99999999999", 1}));

class CardPileOfTwoTest : public VirtualUnitTest {
protected:
    CardPileOfTwoTest() : cardsEnv_("RLX420_SIM_CARDS", "2") {}
    ScopedEnv cardsEnv_;
};

TEST_F(CardPileOfTwoTest, ACardDrawnBackBeforeItIsTakenStaysWithTheHost) {
    ASSERT_EQ(IO_StartSuckCard(), 0);
    ASSERT_EQ(IO_EjectCard(), 0);
    ASSERT_EQ(IO_StartSuckCard(), 0);
    unsigned card = 0;
    for (int i = 0; i < kPollLimit; ++i) ASSERT_EQ(IO_GetCardStatus(&card), 0);
    EXPECT_EQ(card, static_cast<unsigned>(sim::CardPosition::Inside));
    EXPECT_EQ(unit().withState([](sim::UnitState &s) { return s.pile.inHand; }), 1u);
}

TEST_F(CardPileOfTwoTest, AKeptCardIsFollowedByTheNext) {
    ASSERT_EQ(IO_StartSuckCard(), 0);
    ASSERT_EQ(IO_ConfiscateCard(), 0);
    unsigned sensors = 0;
    for (int i = 0; i < kPollLimit && sensors == 0; ++i) ASSERT_EQ(IO_GetSensorStatus(&sensors), 0);
    EXPECT_EQ(sensors, sim::kSensorSlot);
    EXPECT_EQ(unit().withState([](sim::UnitState &s) { return s.binCount; }), 1u);
}

}  // namespace
}  // namespace rlx::test
