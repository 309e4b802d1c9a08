// session_chip_test.cpp: the chip read in one call (SAM, record, decoded photo) against a served
// virtual unit, what each missing part leaves, and the record as the card's data writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/RfidCards.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;

// Reads the chip of a simulated card through IO_CardReadChip() and passes the filled struct to
// IO_ReadCardData(), so that the raw result and the JSON made from it are checked together. The
// fixture's tests set the virtual unit's state or faults first, then read into a temporary
// directory, where a decoded photo would land. The ChipRecord tests use no unit: they supply the
// record's bytes themselves and check only how these are written out.
constexpr const char *kSam = "05-01-20260417-4000000123-7";

class ChipTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test's body, but TearDown() still runs, so close() is also
    // called after an open that failed.
    void SetUp() override { ASSERT_TRUE(served_.open(dir_.path())); }
    void TearDown() override { served_.close(); }
    void withState(const std::function<void(sim::UnitState &)> &change) {
        served_.unit().withState(change);
    }
    // Returns the struct whatever the call answered, because the tests also check what a failed
    // read leaves in it. The call's own answer goes to result, apart from chip.result, so the two
    // can be compared.
    RLX420Chip read(const std::filesystem::path &directory, int &result) {
        RLX420Chip chip{};
        chip.size = sizeof chip;
        result = IO_CardReadChip(directory.c_str(), &chip);
        return chip;
    }

    TempDir dir_, out_;
    // Initialised from dir_, so it has to stay declared after it.
    ScopedEnv driveC_{"RLX420_DRIVE_C", dir_.path().string()};
    ServedUnit served_;
};

/// The card's data of a chip read alone, as JSON.
Json chipData(const RLX420Chip *chip, const unsigned char *identity = nullptr,
              unsigned requestSize = sizeof(RLX420ReadRequest)) {
    RLX420ReadRequest request{};
    // The size tells the library how far the caller's struct reaches. A smaller one plays a host
    // built before the later members existed.
    request.size = requestSize;
    request.chip = chip;
    request.identity = identity;
    RLX420CardData data{};
    data.size = sizeof data;
    const int r = IO_ReadCardData(&request, &data);
    // EXPECT, not ASSERT: the fatal form only compiles in a function that returns void.
    EXPECT_EQ(r, RLX420_OK);
    Json json = r == RLX420_OK ? Json::parse(data.json) : Json();
    // The parsed tree holds its own copy of the text, so the data can be freed before the return.
    IO_FreeCardData(&data);
    return json;
}

TEST_F(ChipTest, ARecordTheSamAndTheDecodersNewBitmapAreRead) {
    ScopedEnv system("RLX420_SYSTEM_DIR", RLX420_TEST_DECODER_DIR);
    // A bitmap already in the directory under another name: chip.photo must name the new picture,
    // not just any bitmap found there.
    std::ofstream(out_ / "earlier.bmp") << "BM an older picture";
    int r = 0;
    const RLX420Chip chip = read(out_.path(), r);
    EXPECT_EQ(r, RLX420_OK);
    EXPECT_EQ(chip.result, RLX420_OK);
    EXPECT_EQ(chip.identity, 1);
    EXPECT_EQ(chip.samResult, RLX420_OK);
    EXPECT_STREQ(chip.sam, kSam);
    EXPECT_EQ(std::filesystem::path(chip.photo), out_ / "Picture.bmp");
    const auto record = sim::demoIdentityCard().data;
    EXPECT_TRUE(std::equal(record.begin(), record.end(), chip.record));

    // A second read into the same directory finds the bitmap rewritten, not the older one.
    const RLX420Chip again = read(out_.path(), r);
    EXPECT_EQ(std::filesystem::path(again.photo), out_ / "Picture.bmp");

    const Json data = chipData(&chip);
    // Compared as a whole object, so an extra or missing key fails too.
    EXPECT_EQ(data["chip_read"], Json({{"status", "read"}, {"sam", kSam}}));
    const Json &c = data["chip"];
    // "fields" keeps the codes as the chip stores them, while "readable" names or formats the same
    // values: sex "1" becomes 男性 there.
    EXPECT_EQ(c["fields"]["sex"], "1");
    EXPECT_EQ(c["fields"]["nation"], "01");
    EXPECT_EQ(c["fields"]["valid_until"], "20400101");
    EXPECT_EQ(c["readable"]["sex"], "男性");
    EXPECT_EQ(c["readable"]["nation"], "汉族");
    EXPECT_EQ(c["readable"]["birth_date"], "1990-03-07");
    EXPECT_EQ(c["readable"]["valid_from"], "2020-01-01");
    EXPECT_EQ(c["readable"]["name"], "王小明");
    EXPECT_EQ(c["latin"], Json({{"sex", "male"}, {"nation", "Han"}}));
    EXPECT_EQ(c["photo"], (out_ / "Picture.bmp").string());
    EXPECT_EQ(c["photo_decoded"], true);
    EXPECT_EQ(c["sam"], kSam);
    // Nothing printed to compare with: no cross-check.
    EXPECT_TRUE(data["cross_checks"].empty());
}

TEST_F(ChipTest, WhatTheReaderLacksIsToldAndTheRestIsGiven) {
    TempDir noDecoder;
    // Holds for the whole test, so the "no decoder" case has nothing to change, and "no SAM" also
    // ends in RLX420_E_DECODER.
    ScopedEnv system("RLX420_SYSTEM_DIR", noDecoder.path().string());
    struct Case {
        const char *what;
        std::function<void(sim::UnitState &)> change;
        int result, identity, samResult;
        const char *status;
    };
    // The other 13 bytes are zero. The last case's lambda captures this array by reference, so it
    // must outlive the loop.
    const std::array<std::uint8_t, 16> block{1, 2, 3};
    const Case cases[] = {
        {"no chip", [](sim::UnitState &s) { s.rfid.card.reset(); }, RLX420_E_NO_CARD, 0, RLX420_OK,
         "no_chip"},
        {"no SAM", [](sim::UnitState &s) { s.rfid.samFitted = false; }, RLX420_E_DECODER, 1,
         RLX420_E_UNIT, "photo_not_decoded"},
        {"no decoder", [](sim::UnitState &) {}, RLX420_E_DECODER, 1, RLX420_OK,
         "photo_not_decoded"},
        {"another kind of card",
         [&](sim::UnitState &s) { s.rfid.card = sim::otherCard(0x1A000, block); }, RLX420_OK, 0,
         RLX420_OK, "not_an_identity_card"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the default reader and card first; otherwise the card removed by "no chip" would
        // still be missing in the cases after it.
        withState([](sim::UnitState &s) { s.rfid = {}; });
        withState(c.change);
        TempDir out;
        int r = 0;
        const RLX420Chip chip = read(out.path(), r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(chip.result, c.result);
        EXPECT_EQ(chip.identity, c.identity);
        EXPECT_EQ(chip.samResult, c.samResult);
        EXPECT_STREQ(chip.photo, "");
        const Json data = chipData(&chip);
        EXPECT_EQ(data["chip_read"]["status"], c.status);
        EXPECT_EQ(data["chip_read"]["sam"].is_null(), c.samResult != RLX420_OK);
        // Follows identity, not the result: the other kind of card reads with RLX420_OK, yet has
        // no identity record to show.
        EXPECT_EQ(data["chip"].is_null(), c.identity == 0);
        // Looking up a key in a const null Json throws, so the photo is only checked where there
        // is a chip object.
        if (c.identity != 0) {
            EXPECT_EQ(data["chip"]["photo"], nullptr);
            EXPECT_EQ(data["chip"]["photo_decoded"], false);
        }
    }
}

TEST_F(ChipTest, AReadThatFailsHalfWayLeavesNoRecord) {
    // The record's read refused after the card answered.
    served_.unit().withFaults([](sim::Faults &f) { f.forcedStatus[0xAA550C05] = 2; });
    int r = 0;
    const RLX420Chip chip = read(out_.path(), r);
    EXPECT_EQ(r, RLX420_E_UNIT);
    EXPECT_EQ(chip.identity, 0);
    // No bytes of a partly read record may remain, since a caller could take them for a person's
    // data.
    EXPECT_TRUE(std::all_of(std::begin(chip.record), std::end(chip.record),
                            [](unsigned char b) { return b == 0; }));
    // The SAM number does not depend on the record: it is kept although the record's read failed.
    EXPECT_STREQ(chip.sam, kSam);
    EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
    const Json data = chipData(&chip);
    EXPECT_EQ(data["chip"], nullptr);
    EXPECT_EQ(data["chip_read"]["status"], "failed");
}

TEST_F(ChipTest, RefusalsAskNothingOfTheUnit) {
    RLX420Chip small{};
    // One byte short of the full struct is already refused.
    small.size = sizeof small - 1;
    EXPECT_EQ(IO_CardReadChip(out_.path().c_str(), &small), RLX420_E_INVALID);
    RLX420Chip chip{};
    chip.size = sizeof chip;
    EXPECT_EQ(IO_CardReadChip(nullptr, &chip), RLX420_E_INVALID);
    EXPECT_EQ(IO_CardReadChip("", &chip), RLX420_E_INVALID);
    EXPECT_EQ(IO_CardReadChip(out_.path().c_str(), nullptr), RLX420_E_INVALID);
    EXPECT_EQ(IO_CardReadChip((out_ / "missing").c_str(), &chip), RLX420_E_FILE);
    // After nothing but refusals samResult reads as a failure, so a SAM never asked for cannot
    // pass as read.
    EXPECT_EQ(chip.samResult, RLX420_E_UNIT);
    // Has to come last: with the connection gone, even the valid arguments below get
    // RLX420_E_NOT_OPEN.
    disconnectLibrary();
    EXPECT_EQ(IO_CardReadChip(out_.path().c_str(), &chip), RLX420_E_NOT_OPEN);
}

TEST(ChipRecord, CodesAreNamedByTheNationalTablesAndUnknownOnesStayAsTheChipHasThem) {
    struct Case {
        const char16_t *sex, *nation, *validUntil;
        const char *sexName, *nationName, *until;
        // Json rather than a C string, so that nullptr in the last case compares equal to a JSON
        // null.
        Json sexLatin, nationLatin;
    };
    // The later rows are the fallbacks. 20401301 has month 13, so it stays undashed, and 长期 is no
    // date and is passed through. Sex "0" is a listed code with a name of its own, whereas "7" and
    // nation "99" are not listed: they stay as digits and have no Latin name.
    const Case cases[] = {
        {u"1", u"01", u"20400101", "男性", "汉族", "2040-01-01", "male", "Han"},
        {u"2", u"03", u"20350601", "女性", "回族", "2035-06-01", "female", "Hui"},
        {u"9", u"56", u"长期", "未说明的性别", "基诺族", "长期", "unstated", "Jino"},
        {u"0", u"97", u"20401301", "未知的性别", "其他", "20401301", "unknown", "Other"},
        {u"7", u"99", u"", "7", "99", "", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        sim::IdentityText text = sim::demoIdentityText();
        text.sex = c.sex;
        text.nation = c.nation;
        text.validUntil = c.validUntil;
        const auto record = sim::identityCard(text).data;
        RLX420Chip chip{};
        chip.size = sizeof chip;
        chip.result = RLX420_OK;
        // Without this the data would have no "chip" object, however complete the record is.
        chip.identity = 1;
        // std::copy checks no bounds: chip.record must be at least as long as the simulated
        // record.
        std::copy(record.begin(), record.end(), chip.record);
        const Json data = chipData(&chip);
        SCOPED_TRACE(data.dump());
        EXPECT_EQ(data["chip"]["readable"]["sex"], c.sexName);
        EXPECT_EQ(data["chip"]["readable"]["nation"], c.nationName);
        EXPECT_EQ(data["chip"]["readable"]["valid_until"], c.until);
        EXPECT_EQ(data["chip"]["latin"]["sex"], c.sexLatin);
        EXPECT_EQ(data["chip"]["latin"]["nation"], c.nationLatin);
        EXPECT_EQ(data["chip"]["sam"], nullptr);
        EXPECT_EQ(data["chip_read"]["sam"], nullptr);
    }
}

TEST(ChipRecord, ARequestFromAnOlderHeaderGivesItsRecordWithoutClaimingHowItWasRead) {
    const auto record = sim::demoIdentityCard().data;
    // The size ends just before the chip member, so the record comes from identity alone and no
    // read result goes with it; hence the null "chip_read" below.
    const Json data = chipData(nullptr, record.data(), offsetof(RLX420ReadRequest, chip));
    EXPECT_EQ(data["chip"]["readable"]["birth_date"], "1990-03-07");
    EXPECT_EQ(data["chip"]["photo_decoded"], false);
    EXPECT_EQ(data["chip_read"], nullptr);
}

}  // namespace
}  // namespace rlx::test
