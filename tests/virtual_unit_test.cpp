// virtual_unit_test.cpp: the virtual unit's state as the exports see it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/FirmwareImage.h"
#include "sim/UnitState.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Drives the library's exports against a virtual unit and checks both what they answer and the
// state the unit is left in. The fixture's tests begin with a card offered at the mouth, and most
// move it or start an activity, then poll through the status helpers. Where no export shows or
// sets a detail, withState reaches the unit's state directly. The last test does without the
// fixture, so it prepares the environment and disconnects the library itself.
class VirtualUnitStateTest : public VirtualUnitTest {
protected:
    unsigned cardStatus() {
        unsigned value = 0xFFFF;
        EXPECT_EQ(IO_GetCardStatus(&value), 0);
        return value;
    }
    unsigned deviceStatus() {
        unsigned value = 0xFFFF;
        // Starting at 0xFFFF, an export that answers 0 without writing cannot pass for the idle
        // status 0.
        EXPECT_EQ(IO_GetDeviceStatus(&value), 0);
        return value;
    }
    std::string version() {
        char text[256];
        EXPECT_EQ(IO_GetVersion(text), 0);
        // The length is capped at the buffer, so text without a terminator yields 256 characters
        // instead of a read past the end.
        return std::string(text, strnlen(text, sizeof text));
    }
};

TEST_F(VirtualUnitStateTest, TheCardTravelsInOutAndIntoTheBin) {
    EXPECT_EQ(cardStatus(), 1u);   // offered at the mouth
    EXPECT_NE(IO_EjectCard(), 0);  // nothing inside to eject
    EXPECT_EQ(IO_StartSuckCard(), 0);
    EXPECT_EQ(cardStatus(), 2u);
    unsigned sensors = 0;
    EXPECT_EQ(IO_GetSensorStatus(&sensors), 0);
    // Equality, not a bit test: with the card inside, no sensor bit but the path's may be set.
    EXPECT_EQ(sensors, sim::kSensorPath);
    EXPECT_EQ(IO_EjectCard(), 0);
    // An ejected card rests at the mouth again, which is why the next draw succeeds without a new
    // card being offered.
    EXPECT_EQ(cardStatus(), 1u);
    EXPECT_EQ(IO_StartSuckCard(), 0);
    EXPECT_EQ(IO_ConfiscateCard(), 0);
    EXPECT_EQ(cardStatus(), 3u);
    // The card is already in the bin, so a second attempt must fail and leave the count below at
    // 1.
    EXPECT_NE(IO_ConfiscateCard(), 0);
    EXPECT_EQ(unit().withState([](sim::UnitState &s) { return s.binCount; }), 1u);
}

TEST_F(VirtualUnitStateTest, ADrawWithoutACardWaitsUntilOneIsOfferedOrCancelled) {
    // Removes the card the fixture offers; with it in place the draw would complete at once.
    unit().withState([](sim::UnitState &s) { s.card = sim::CardPosition::None; });
    EXPECT_EQ(IO_StartSuckCard(), 0);
    EXPECT_EQ(deviceStatus(), sim::kDeviceBusySuck);
    EXPECT_EQ(IO_CancelSuckCard(), 0);
    EXPECT_EQ(deviceStatus(), 0u);
}

TEST_F(VirtualUnitStateTest, CleaningKeepsTheUnitBusyForAFewPollsAndNeedsAnEmptyPath) {
    EXPECT_EQ(IO_StartClean(), 0);
    EXPECT_EQ(deviceStatus(), sim::kDeviceBusyCleaning);
    EXPECT_EQ(IO_CancelClean(), 0);
    EXPECT_EQ(deviceStatus(), 0u);
    EXPECT_EQ(IO_StartClean(), 0);
    // Each deviceStatus() call is one poll: three answer busy, the fourth answers 0 and ends the
    // loop with busyPolls at 3. The limit of 10 keeps a unit that stays busy from hanging the
    // test.
    int busyPolls = 0;
    while (deviceStatus() != 0 && busyPolls < 10) ++busyPolls;
    EXPECT_EQ(busyPolls, 3);
    ASSERT_EQ(IO_StartSuckCard(), 0);
    // The refusal arrives as the command's own return value, the unit's status code.
    EXPECT_EQ(IO_StartClean(), static_cast<int>(sim::kStatusCardInside));
}

TEST_F(VirtualUnitStateTest, MotorAndBeeperTakeTheirParametersUnchanged) {
    // Four different bytes, so a swapped or truncated parameter would show.
    EXPECT_EQ(IO_StartMotor(0x01020304), 0);
    EXPECT_EQ(deviceStatus(), sim::kDeviceBusyMotor);
    EXPECT_EQ(IO_StopMotor(), 0);
    EXPECT_EQ(deviceStatus(), 0u);
    EXPECT_EQ(IO_Beep(3), 0);
    unit().withState([](sim::UnitState &s) {
        EXPECT_EQ(s.motorParam, 0x01020304u);
        // Counts commands, not the parameter: one IO_Beep(3) makes 1.
        EXPECT_EQ(s.beeps, 1u);
        EXPECT_EQ(s.lastBeepParam, 3u);
    });
}

TEST_F(VirtualUnitStateTest, AProgrammingSessionChangesVersionAndChipIdentity) {
    EXPECT_EQ(version(), "RLX-420TW V2.07 2026-11-02 (virtual unit)");
    EXPECT_NE(IO_ProgData(reinterpret_cast<const unsigned char *>("x"), 1), 0);  // no session
    std::vector<std::uint8_t> code(3000);
    // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, any 256 bytes in a row
    // all differ, and a misplaced block would change the content.
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
    const auto image = sim::buildFirmwareImage({0x0BADC0DE, "RLX-420TW V3.00"}, code);
    ASSERT_EQ(IO_StartProg(), 0);
    // The last block carries the remainder: 3000 bytes, for example, would go as five blocks of
    // 584 and one of 80.
    for (std::size_t at = 0; at < image.size(); at += 584) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(584, image.size() - at));
        ASSERT_EQ(IO_ProgData(image.data() + at, count), 0);
    }
    ASSERT_EQ(IO_StopProg(), 0);
    EXPECT_EQ(version(), "RLX-420TW V3.00");
    unsigned chip = 0;
    EXPECT_EQ(IO_GetChipID(&chip), 0);
    EXPECT_EQ(chip, 0x0BADC0DEu);
}

TEST_F(VirtualUnitStateTest, ACorruptImageIsRejectedAndTheOldFirmwareStays) {
    auto image = sim::buildFirmwareImage({1, "BROKEN"}, std::vector<std::uint8_t>(100, 1));
    // XOR with 0xFF changes the byte whatever its value. The data is still accepted below; the
    // damage is reported when the session is stopped.
    image[20] ^= 0xFF;
    ASSERT_EQ(IO_StartProg(), 0);
    ASSERT_EQ(IO_ProgData(image.data(), static_cast<unsigned>(image.size())), 0);
    EXPECT_EQ(IO_StopProg(), static_cast<int>(sim::kStatusBadImage));
    EXPECT_EQ(version(), "RLX-420TW V2.07 2026-11-02 (virtual unit)");
}

TEST_F(VirtualUnitStateTest, TheStripeIsReadFromACardInside) {
    unsigned length = 0;
    // A card at the mouth is not enough: the stripe can be read only once the card is inside.
    EXPECT_EQ(IO_GetMagcardDataLength(2, &length), static_cast<int>(sim::kStatusNoCard));
    ASSERT_EQ(IO_StartSuckCard(), 0);
    const std::string track2 = ";4000123456789010=29121010000000000?";
    ASSERT_EQ(IO_GetMagcardDataLength(2, &length), 0);
    ASSERT_EQ(length, track2.size());
    // The reported length leaves out the 8-byte header before the track, whose word at offset 4
    // repeats that length.
    std::vector<unsigned char> buffer(length + 8);
    ASSERT_EQ(IO_GetMagcardData(2, buffer.data(), &length), 0);
    EXPECT_EQ(std::string(buffer.begin() + 8, buffer.end()), track2);
    EXPECT_EQ(wordAt(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), 4), track2.size());

    ASSERT_EQ(IO_GetMagcardRawDataLength(2, &length), 0);
    ASSERT_EQ(length, track2.size());
    ASSERT_EQ(IO_GetMagcardRawData(2, buffer.data(), &length), 0);
    EXPECT_EQ(buffer[8], 0x0B);  // ';' is 0xB on a numeric track, with its parity bit clear
    // The card is still inside, so the failure comes from the track number.
    EXPECT_NE(IO_GetMagcardDataLength(9, &length), 0);
}

TEST_F(VirtualUnitStateTest, TheScanModeRecordRoundTrips) {
    // Five different values, so words stored in the wrong order would show.
    unsigned mode[5] = {2, 7, 3, 8, 4};
    ASSERT_EQ(IO_SetScanModeK5(mode), 0);
    unsigned back[5] = {};
    ASSERT_EQ(IO_GetScanModeK5(back), 0);
    EXPECT_EQ(std::vector<unsigned>(back, back + 5), std::vector<unsigned>(mode, mode + 5));
}

TEST_F(VirtualUnitStateTest, ResetStopsWhatTheUnitWasDoing) {
    ASSERT_EQ(IO_StartMotor(1), 0);
    ASSERT_EQ(IO_StartClean(), 0);
    EXPECT_EQ(IO_ResetDevice(), 0);
    EXPECT_EQ(deviceStatus(), 0u);
}

TEST(InProcessVirtualUnit, RunsInsideTheLibraryWithSim) {
    TempDir dir;
    ScopedEnv unit("RLX420_UNIT", "sim");
    ScopedEnv drive("RLX420_DRIVE_C", dir.path().string());
    ASSERT_EQ(IO_HasScanner("RLX-420TW"), 1);
    unsigned chip = 0;
    EXPECT_EQ(IO_GetChipID(&chip), 0);
    EXPECT_NE(chip, 0u);
    // Called while the temporary directory and both environment settings still exist, since they
    // go at the end of the scope.
    disconnectLibrary();
}

}  // namespace
}  // namespace rlx::test
