// reading_cards_test.cpp: the card's data read through IO_ReadCardData() from what the session
// scans of every design of the virtual unit, fed every way, checked against what the unit
// printed (its record of each card fed): zone lines and checks, bar code payloads, AAMVA and
// stripe fields; then damaged cards: a wrong check digit, a smudge, blur and noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "reading/ZoneReader.h"
#include "rlx420.h"
#include "sim/CardArt.h"
#include "sim/CardContent.h"
#include "sim/CardFeed.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;
using sim::Design;
using sim::Way;

/// The data as the library reads it, from faces and tracks.
struct Read {
    RLX420CardData data{};
    Json json;
};

Read readData(const RLX420Face &front, const RLX420Face &back, const RLX420Track *tracks,
              bool unmasked = false) {
    RLX420ReadRequest request{};
    request.size = sizeof request;
    request.front = front;
    request.back = back;
    request.tracks = tracks;
    request.unmasked = unmasked ? 1 : 0;
    Read read;
    read.data.size = sizeof read.data;
    EXPECT_EQ(IO_ReadCardData(&request, &read.data), RLX420_OK);
    if (read.data.json) read.json = Json::parse(read.data.json);
    IO_FreeCardData(&read.data);
    EXPECT_EQ(read.data.json, nullptr);
    return read;
}

/// The face an image shows: the card's own, unless it went in face down and the scan could not
/// tell (then the front image is what the front sensor saw, the card's back).
std::string faceSeen(sim::CardFace face, bool swapped) {
    if (swapped) face = face == sim::CardFace::Front ? sim::CardFace::Back : sim::CardFace::Front;
    return std::string(sim::cardFaceName(face));
}

void expectZoneAsPrinted(const Json &mrz, const sim::PrintedZone &zone, bool swapped) {
    ASSERT_TRUE(mrz.is_object()) << "no zone read";
    EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), zone.lines);
    EXPECT_EQ(mrz["face"], faceSeen(zone.face, swapped));
    EXPECT_TRUE(mrz["valid"].get<bool>());
    for (auto &[name, ok] : mrz["checks"].items()) EXPECT_TRUE(ok.get<bool>()) << name;
    EXPECT_TRUE(mrz["repairs"].empty());
}

struct ReadCase {
    const char *name;
    Design design;
    Way way;
    double skewShare;
    bool colour;
};
void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << c.name;
}

class ReadingFedCards : public ::testing::TestWithParam<ReadCase> {
protected:
    void TearDown() override { served_.close(); }
    void feedAndScan(const ReadCase &c) {
        sim::FeedSettings settings;
        settings.placements = {centredCard(c.design, c.way, c.skewShare, 80)};
        ASSERT_TRUE(served_.open(dir_.path(), &settings));
        ASSERT_EQ(IO_CardDraw(5000), RLX420_OK);
        front_.assign(RLX420_FACE_BYTES_MAX, 0);
        back_.assign(RLX420_FACE_BYTES_MAX, 0);
        RLX420ScanRequest request{};
        request.size = sizeof request;
        request.colour = c.colour ? 1 : 0;
        request.dpi = 600;
        request.card = RLX420_CARD_UPRIGHT;
        request.front = front_.data();
        request.back = back_.data();
        request.capacity = RLX420_FACE_BYTES_MAX;
        request.tracks = tracks_;
        result_.size = sizeof result_;
        ASSERT_EQ(IO_CardScan(&request, &result_), RLX420_OK);
    }
    RLX420Face face(std::vector<std::uint8_t> &pixels) const {
        return {pixels.data(), result_.width, result_.height, result_.bytesPerPixel, result_.dpi};
    }

    TempDir dir_;
    ScopedEnv driveC_{"RLX420_DRIVE_C", dir_.path().string()};
    ServedUnit served_;
    std::vector<std::uint8_t> front_, back_;
    RLX420Track tracks_[RLX420_TRACKS]{};
    RLX420ScanResult result_{};
};

TEST_P(ReadingFedCards, GiveWhatTheUnitPrinted) {
    const ReadCase &c = GetParam();
    feedAndScan(c);
    const auto fed = served_.unit().fedCards();
    ASSERT_EQ(fed.size(), 1u);
    const sim::CardPrint &print = *fed[0].print();
    const Read read = readData(face(front_), face(back_), tracks_);
    const Json &data = read.json;
    const bool swapped = result_.orientation != RLX420_ORIENTATION_UPRIGHT && sim::faceDown(c.way);

    if (print.zone) {
        expectZoneAsPrinted(data["mrz"], *print.zone, swapped);
        EXPECT_EQ(read.data.zoneFound, 1);
        EXPECT_EQ(read.data.zoneValid, 1);
        EXPECT_EQ(std::string(read.data.zoneLines[0]), print.zone->lines[0]);
    } else {
        EXPECT_TRUE(data["mrz"].is_null());
    }
    // Each code byte for byte (the JSON's text is the payload; these are ASCII).
    ASSERT_EQ(data["barcodes"].size(), print.codes.size());
    for (const sim::PrintedCode &code : print.codes) {
        bool found = false;
        for (const Json &b : data["barcodes"])
            if (b["text"] == code.payload) {
                found = true;
                EXPECT_EQ(b["face"], faceSeen(code.face, swapped));
                EXPECT_EQ(b["format"], std::string(sim::codeFormatName(code.format)));
            }
        EXPECT_TRUE(found) << "no symbol carries " << code.payload.substr(0, 40);
    }
    const sim::CardContent &content = *sim::designContent(c.design, fed[0].designSeed);
    if (c.design == Design::Licence) {
        const Json &aamva = data["barcodes"][0]["aamva"];
        ASSERT_TRUE(aamva.is_object());
        const Json &f = aamva["fields"];
        EXPECT_EQ(f["document_number"], content.number);
        EXPECT_EQ(f["family_name"], content.holder.surname);
        char birth[16];
        std::snprintf(birth, sizeof birth, "%04d-%02d-%02d", content.holder.birth.year,
                      content.holder.birth.month, content.holder.birth.day);
        EXPECT_EQ(f["birth_date"], birth);
        EXPECT_EQ(f["sex"], std::string(1, content.holder.sex));
        // The stripe says the same as the code.
        ASSERT_TRUE(data["stripe_fields"].is_object());
        EXPECT_EQ(data["stripe_fields"]["track1"]["format"], "aamva");
        for (const Json &check : data["cross_checks"])
            EXPECT_TRUE(check["agree"].get<bool>()) << check.dump();
    }
    if (c.design == Design::Bank) {
        const Json &t1 = data["stripe_fields"]["track1"];
        EXPECT_EQ(t1["format"], "iso7813");
        EXPECT_EQ(t1["luhn"], true);
        const std::string &pan = content.number;
        EXPECT_EQ(t1["card_number"], pan.substr(0, 6) + std::string(pan.size() - 10, '*') +
                                         pan.substr(pan.size() - 4));
        // The full number appears nowhere in what is handed out unless asked for.
        EXPECT_EQ(data.dump().find(pan), std::string::npos);
        const Read full = readData(face(front_), face(back_), tracks_, true);
        EXPECT_EQ(full.json["stripe_fields"]["track1"]["card_number"], pan);
    }
}

constexpr Way kUpHead = Way::FaceUpHeadFirst, kUpTail = Way::FaceUpTailFirst;
constexpr Way kDownHead = Way::FaceDownHeadFirst, kDownTail = Way::FaceDownTailFirst;

INSTANTIATE_TEST_SUITE_P(
    Designs, ReadingFedCards,
    ::testing::Values(ReadCase{"IdColourUpHead", Design::Id, kUpHead, 0.8, true},
                      ReadCase{"IdGrayDownTail", Design::Id, kDownTail, -0.6, false},
                      ReadCase{"IdFraColourUpTail", Design::IdFra, kUpTail, 0.5, true},
                      ReadCase{"IdFraGrayDownHead", Design::IdFra, kDownHead, -0.9, false},
                      ReadCase{"LicenceColourDownHead", Design::Licence, kDownHead, 0.7, true},
                      ReadCase{"LicenceGrayUpTail", Design::Licence, kUpTail, -0.4, false},
                      ReadCase{"BankColourUpHead", Design::Bank, kUpHead, 0.3, true},
                      ReadCase{"PortraitGrayDownTail", Design::Portrait, kDownTail, 0.6, false},
                      ReadCase{"SmallColourDownHead", Design::Small, kDownHead, -0.7, true},
                      ReadCase{"BandedGrayUpTail", Design::Banded, kUpTail, 0.9, false}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

/// A face of paper with a zone printed by the unit's own printing, at 600 dpi, gray.
struct PrintedFace {
    std::vector<std::uint8_t> gray;
    int width = 2022, height = 1275;
    RLX420Face face() { return {gray.data(), width, height, 1, 600}; }
};

PrintedFace printZone(const std::vector<std::string> &lines) {
    sim::Canvas canvas(2022, 1275, sim::Bgr{200, 200, 200});
    const sim::CardContent &content = *sim::designContent(Design::Id);
    sim::art::Print print{{}, content};
    sim::art::zone(print, canvas, lines, 4.7, 2.54, 5.0, 4.23);
    PrintedFace face;
    face.gray.resize(static_cast<std::size_t>(face.width) * face.height);
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x)
            face.gray[static_cast<std::size_t>(y) * face.width + x] =
                sim::luminance(canvas.at(x, y));
    return face;
}

const std::vector<std::string> kSpecimen = {"I<UTOD231458907<<<<<<<<<<<<<<<",
                                            "7408122F1204159UTO<<<<<<<<<<<6",
                                            "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};

TEST(ReadingDamagedZones, AWrongCheckDigitIsReadAsPrintedAndInvalid) {
    std::vector<std::string> lines = kSpecimen;
    lines[1][14] = '3';  // the expiry's check digit, 9 in truth
    PrintedFace face = printZone(lines);
    const Read read = readData(face.face(), {}, nullptr);
    const Json &mrz = read.json["mrz"];
    ASSERT_TRUE(mrz.is_object());
    EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), lines);
    EXPECT_FALSE(mrz["valid"].get<bool>());
    EXPECT_FALSE(mrz["checks"]["expiry_date"].get<bool>());
    EXPECT_FALSE(mrz["checks"]["composite"].get<bool>());
    EXPECT_TRUE(mrz["checks"]["birth_date"].get<bool>());
    EXPECT_TRUE(mrz["repairs"].empty());
    EXPECT_EQ(mrz["fields"]["expiry_date"], "2012-04-15");
}

// A thin dark rule drawn through one line (a laminate's edge, a border printed across it)
// joins its characters into one long stroke: the finder sees two lines of 30, and the third is
// sought on their grid (above, between or below them) and read there.
TEST(ReadingDamagedZones, ALineRunIntoARuleIsSoughtOnTheGridOfTheOtherTwo) {
    for (const int line : {0, 1, 2}) {
        SCOPED_TRACE(line);
        PrintedFace face = printZone(kSpecimen);
        const double mm = 600 / 25.4;
        // The line's centre, where the rule runs; its baseline half a capital lower.
        const int ruleY = 1275 - static_cast<int>(std::lround((5.0 + (2 - line) * 4.23) * mm));
        for (int y = ruleY; y < ruleY + 2; ++y)
            for (int x = 0; x < face.width; ++x)
                face.gray[static_cast<std::size_t>(y) * face.width + x] = 110;
        // A zone of three lines, the hidden one where it was printed.
        const reading::GrayFace gray({face.gray.data(), face.width, face.height, 1, 600});
        bool threeFound = false, onGrid = false;
        for (const auto &zone : reading::findZoneLines(gray, 0)) {
            if (zone.lineBottom.size() != 3) continue;
            threeFound = true;
            onGrid =
                onGrid || (zone.lineBottom[line] > ruleY && zone.lineBottom[line] < ruleY + 2 * mm);
        }
        EXPECT_TRUE(threeFound);
        EXPECT_TRUE(onGrid);
        const Json mrz = readData(face.face(), {}, nullptr).json["mrz"];
        ASSERT_TRUE(mrz.is_object());
        EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), kSpecimen);
        EXPECT_TRUE(mrz["valid"].get<bool>());
    }
}

// Faint print: one character of a date lost altogether (its cell left blank). Its line is
// still found whole, one cell short of components, and the lost digit is recovered by the
// check digits that cover it: the one digit that makes them hold.
TEST(ReadingDamagedZones, ALostDigitLeavesItsLineWholeAndIsRecovered) {
    PrintedFace face = printZone(kSpecimen);
    const double mm = 600 / 25.4;
    auto centreOf = [&](int line) {
        return 1275 - static_cast<int>(std::lround((5.0 + (2 - line) * 4.23) * mm));
    };
    auto paint = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                face.gray[static_cast<std::size_t>(y) * face.width + x] = 200;
    };
    // The birth date's third digit (7408122: the 0), its whole cell.
    const int left = static_cast<int>(std::lround((4.7 + 2.5 * 2.54) * mm));
    paint(left - static_cast<int>(0.4 * 2.54 * mm), centreOf(1) - static_cast<int>(2 * mm),
          left + static_cast<int>(0.4 * 2.54 * mm), centreOf(1) + static_cast<int>(2 * mm));
    const Json mrz = readData(face.face(), {}, nullptr).json["mrz"];
    ASSERT_TRUE(mrz.is_object());
    EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), kSpecimen);
    EXPECT_TRUE(mrz["valid"].get<bool>());
    ASSERT_EQ(mrz["repairs"].size(), 1u) << mrz["repairs"].dump();
    EXPECT_EQ(mrz["repairs"][0]["line"], 2);
    EXPECT_EQ(mrz["repairs"][0]["column"], 3);

    // A character lost from every line: each line is still found, on its own components.
    for (const int line : {0, 2}) {
        const int x = static_cast<int>(std::lround((4.7 + 20.5 * 2.54) * mm));
        paint(x - static_cast<int>(0.4 * 2.54 * mm), centreOf(line) - static_cast<int>(2 * mm),
              x + static_cast<int>(0.4 * 2.54 * mm), centreOf(line) + static_cast<int>(2 * mm));
    }
    const reading::GrayFace gray({face.gray.data(), face.width, face.height, 1, 600});
    const auto zones = reading::findZoneLines(gray, 0);
    ASSERT_FALSE(zones.empty());
    EXPECT_EQ(zones.front().lineBottom.size(), 3u);
    EXPECT_EQ(zones.front().cells, 30);
}

// A zone printed at a slant (half a degree: a card laid askew in a photo, a print run off
// square): each line's characters stand on a sloping baseline, one end a fifth of a capital
// lower than the other; each is read on its own part of the line.
TEST(ReadingDamagedZones, AZonePrintedAtASlantIsReadAlongItsLines) {
    for (const double slope : {0.009, -0.009}) {
        SCOPED_TRACE(slope);
        const PrintedFace straight = printZone(kSpecimen);
        PrintedFace slanted = straight;
        for (int y = 0; y < slanted.height; ++y)
            for (int x = 0; x < slanted.width; ++x) {
                const double from = y - slope * (x - slanted.width / 2.0);
                const int y0 = static_cast<int>(std::floor(from));
                const double f = from - y0;
                auto at = [&](int row) {
                    row = std::clamp(row, 0, straight.height - 1);
                    return straight.gray[static_cast<std::size_t>(row) * straight.width + x];
                };
                slanted.gray[static_cast<std::size_t>(y) * slanted.width + x] =
                    static_cast<std::uint8_t>(std::lround((1 - f) * at(y0) + f * at(y0 + 1)));
            }
        const Json mrz = readData(slanted.face(), {}, nullptr).json["mrz"];
        ASSERT_TRUE(mrz.is_object());
        EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), kSpecimen);
        EXPECT_TRUE(mrz["valid"].get<bool>());
    }
}

TEST(ReadingDamagedZones, ASmudgedZoneGivesNoZoneAndBlurOrNoiseStillReads) {
    std::mt19937 random(7);
    // A smudge over the middle of the second line: no zone rather than a wrong one.
    PrintedFace smudged = printZone(kSpecimen);
    const int lineY = 1275 - static_cast<int>(std::lround((5.0 + 4.23) * 600 / 25.4));
    for (int y = lineY - 30; y < lineY + 30; ++y)
        for (int x = 600; x < 1000; ++x)
            smudged.gray[static_cast<std::size_t>(y) * smudged.width + x] =
                static_cast<std::uint8_t>(60 + random() % 40);
    EXPECT_TRUE(readData(smudged.face(), {}, nullptr).json["mrz"].is_null());

    // A blurred zone (a 5 x 5 box, the unit far out of focus) with strong sensor noise.
    PrintedFace blurred = printZone(kSpecimen);
    std::vector<std::uint8_t> copy = blurred.gray;
    std::normal_distribution<double> noise(0, 8);
    for (int y = 2; y < blurred.height - 2; ++y)
        for (int x = 2; x < blurred.width - 2; ++x) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    sum += copy[static_cast<std::size_t>(y + dy) * blurred.width + x + dx];
            blurred.gray[static_cast<std::size_t>(y) * blurred.width + x] =
                static_cast<std::uint8_t>(std::clamp(sum / 25.0 + noise(random), 0.0, 255.0));
        }
    const Json mrz = readData(blurred.face(), {}, nullptr).json["mrz"];
    ASSERT_TRUE(mrz.is_object());
    EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), kSpecimen);
    EXPECT_TRUE(mrz["valid"].get<bool>());
}

TEST(ReadingExports, RefuseWhatIsNotAFaceAndMaskNumbers) {
    RLX420ReadRequest request{};
    RLX420CardData data{};
    data.size = sizeof data;
    EXPECT_EQ(IO_ReadCardData(&request, &data), RLX420_E_INVALID);  // no size
    request.size = sizeof request;
    std::uint8_t pixel = 0;
    request.front = {&pixel, 1, 1, 2, 600};  // two bytes a pixel
    EXPECT_EQ(IO_ReadCardData(&request, &data), RLX420_E_INVALID);
    request.front = {&pixel, 1 << 13, 1 << 13, 1, 600};  // more pixels than its sums can hold
    EXPECT_EQ(IO_ReadCardData(&request, &data), RLX420_E_INVALID);
    request.front = {};
    EXPECT_EQ(IO_ReadCardData(&request, &data), RLX420_OK);  // nothing to read: nothing found
    EXPECT_STREQ(data.json,
                 "{\"mrz\":null,\"barcodes\":[],\"stripe_fields\":null,\"chip\":null,"
                 "\"chip_read\":null,\"cross_checks\":[],\"orientation_cue\":null}");
    IO_FreeCardData(&data);
    IO_FreeCardData(nullptr);

    char masked[64];
    EXPECT_EQ(IO_MaskCardNumbers(";4000123456789010=2912?", masked, sizeof masked), 23);
    EXPECT_STREQ(masked, ";400012******9010=2912?");
    EXPECT_EQ(IO_MaskCardNumbers("4000123456789010", masked, 5), 16);
    EXPECT_STREQ(masked, "4000");
    EXPECT_EQ(IO_MaskCardNumbers(nullptr, masked, sizeof masked), RLX420_E_INVALID);
}

}  // namespace
}  // namespace rlx::test
