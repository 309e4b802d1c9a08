// sim_card_designs_test.cpp: the virtual unit's cards print what real cards print: real fonts,
// machine-readable zones with right check digits, codes a real reader decodes to the payload the
// report gives, stripes as their issuers write them, all made up from the seed.
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Fonts.h"
#include "rlx420.h"
#include "sim/CardContent.h"
#include "sim/CardFeed.h"
#include "sim/DesignDrawings.h"
#include "sim/Typeface.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;
using sim::Design;

/// The report's string as bytes: each character stands for the byte of its code.
std::string bytesOf(const Json &text) {
    // The report is JSON, so a payload byte of 0x80 or above reaches this function as a two-byte
    // UTF-8 sequence. Comparing the string as it stands would fail on such bytes.
    const std::string utf8 = text.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else {
            // Joins the low two bits of the lead byte to the six of the byte after it: 0xC3 0xA9
            // gives 0xC0 | 0x29 = 0xE9. This holds only for characters up to U+00FF, the range a
            // single byte can stand for.
            bytes += static_cast<char>((c & 0x03) << 6 |
                                       (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            // The second byte of the pair is already used, so the loop must step over it.
            ++i;
        }
    }
    return bytes;
}

/// The zone's check digit, computed here from its definition: weights 7, 3, 1 repeating over
/// the characters' values, modulo 10.
char checkDigit(std::string_view field) {
    int sum = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Digits count as themselves and letters from A = 10 to Z = 35; the filler '<' and
        // everything else count as 0.
        const int value = std::isdigit(static_cast<unsigned char>(c))   ? c - '0'
                          : std::isupper(static_cast<unsigned char>(c)) ? c - 'A' + 10
                                                                        : 0;
        // For "850312" the sum is 8*7 + 5*3 + 0*1 + 3*7 + 1*3 + 2*1 = 97, so the check digit is
        // '7'.
        sum += value * (i % 3 == 0 ? 7 : i % 3 == 1 ? 3 : 1);
    }
    return static_cast<char>('0' + sum % 10);
}

// Luhn's test, taken from the last digit leftwards. It expects digits only, and an empty number
// passes with a sum of 0, so callers need another check on the number's form.
bool luhnValid(std::string_view number) {
    int sum = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        int d = number[number.size() - 1 - i] - '0';
        // Each second digit from the right is doubled, and 9 is taken off a two-digit result: 7
        // becomes 14, then 5. For "18" the sum is 8 + 2 = 10, which is valid.
        if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return sum % 10 == 0;
}

TEST(CardFonts, AreReadWhereDebianInstallsThemAndAMissingOneSaysWhereItWasLookedFor) {
    // Filled in by the call, so that a failed read can name the path that was tried.
    std::filesystem::path lookedAt;
    const auto sans = platform::readSystemFont("truetype/dejavu/DejaVuSans.ttf", lookedAt);
    ASSERT_TRUE(sans);
    // A floor on the size shows that a whole font came back, not an empty or cut-off file.
    EXPECT_GT(sans->size(), 100000u);
    EXPECT_FALSE(platform::readSystemFont("truetype/none/NoSuchFont.ttf", lookedAt));
    EXPECT_EQ(lookedAt, "/usr/share/fonts/truetype/none/NoSuchFont.ttf");
    // A directory is no font.
    EXPECT_FALSE(platform::readSystemFont("truetype", lookedAt));
}

TEST(CardDesigns, AreDrawnInRealFontsAlikeForOneSeedAndWithOtherPeopleForAnother) {
    // Stops the test here with the names of the packages, since every check below rests on drawn
    // text.
    ASSERT_TRUE(sim::fontsInstalled()) << "fonts-dejavu-core and fonts-ocr-b must be installed";
    for (const Design design : sim::kCardDesigns) {
        SCOPED_TRACE(std::string(sim::designName(design)));
        const sim::DesignFaces &faces = *sim::designFaces(design, 77);
        // Draws the same content a second time, apart from the faces fetched above, so equal bytes
        // show that drawing depends on the content alone.
        const sim::DesignFaces again = sim::drawDesign(design, *sim::designContent(design, 77));
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print pixel data.
        EXPECT_TRUE(faces.front.bytes() == again.front.bytes());
        EXPECT_TRUE(faces.back.bytes() == again.back.bytes());
        const auto size = sim::designSize(design);
        EXPECT_EQ(faces.front.width(), size[0]);
        EXPECT_EQ(faces.front.height(), size[1]);
        for (const sim::Canvas *face : {&faces.front, &faces.back}) {
            const auto [low, high] =
                std::minmax_element(face->bytes().begin(), face->bytes().end());
            // Ink never reaches pure black nor paper pure white: every channel byte stays within
            // 20 to 200.
            EXPECT_GE(*low, 20);
            EXPECT_LE(*high, 200);
        }
        // Anti-aliased glyphs leave many levels between ink and paper; a dot font leaves none.
        std::set<std::uint8_t> levels(faces.front.bytes().begin(), faces.front.bytes().end());
        // The range 20 to 200 allows 181 values at most, so more than 100 of them means the edges
        // are blended.
        EXPECT_GT(levels.size(), 100u);

        // Another seed, another holder and number (the identity card's holder is the chip's).
        const sim::CardContent &other = *sim::designContent(design, 78);
        const sim::CardContent &first = *sim::designContent(design, 77);
        EXPECT_NE(first.number, other.number);
        EXPECT_FALSE(sim::designFaces(design, 78)->front.bytes() == faces.front.bytes());
        // The holder is fixed for this design, so both seeds must give the same person. Only the
        // number and the drawing may differ between them.
        if (design == Design::Id) {
            EXPECT_EQ(first.holder.surname, sim::kDemoHolderSurname);
            EXPECT_EQ(other.holder.givenNames, sim::kDemoHolderGivenNames);
        }
    }
}

TEST(CardDesigns, DrawnFirstOnSeveralThreadsAtOnceAreOneDrawingEach) {
    // The paced unit draws its cards ahead on threads of its own: two may want a design first.
    constexpr std::uint64_t kSeed = 9001;
    // Static, so that the lambda below can index it without capturing it.
    static constexpr Design kDesigns[2] = {Design::Licence, Design::Bank};
    // Sized before the threads start: each one writes its own slot, so the vector never
    // reallocates under them and needs no lock.
    std::vector<const sim::DesignFaces *> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] { got[i] = sim::designFaces(kDesigns[i % 2], kSeed); });
    // All slots must be written before any is read, and a thread still joinable when destroyed
    // would end the program.
    for (std::thread &thread : threads) thread.join();
    for (std::size_t k = 0; k < 2; ++k) {
        const sim::DesignFaces alone =
            sim::drawDesign(kDesigns[k], *sim::designContent(kDesigns[k], kSeed));
        EXPECT_TRUE(got[k]->front.bytes() == alone.front.bytes());
        EXPECT_TRUE(got[k]->back.bytes() == alone.back.bytes());
        // Even slots asked for the licence and odd ones for the bank card. Equal pointers, not
        // just equal pixels, show that every thread got the one shared drawing.
        for (std::size_t i = k; i < got.size(); i += 2) EXPECT_EQ(got[i], got[k]);
    }
}

TEST(CardDesigns, EveryCodeIsReadByARealReaderAsTheReportSaysByteForByte) {
    // Counted along with the formats, so that the test can't pass by finding no codes to read.
    int codes = 0;
    std::set<std::string> formats;
    for (const Design design : sim::kCardDesigns) {
        SCOPED_TRACE(std::string(sim::designName(design)));
        sim::FedCard card;
        card.design = design;
        const Json report = Json::parse(sim::reportLine(card));
        const sim::DesignFaces &faces = *card.faces();
        // The report must list as many codes as the card prints, or an unreported code would go
        // unread and unnoticed.
        ASSERT_EQ(report.at("codes").size(), card.print()->codes.size());
        for (const Json &code : report.at("codes")) {
            const std::string format = code.at("format"), payload = bytesOf(code.at("payload"));
            SCOPED_TRACE(format);
            formats.insert(format);
            const sim::Canvas &face = code.at("face") == "front" ? faces.front : faces.back;
            // At 600 dpi, and at 300 dpi as the unit scans it (every second line and pixel).
            std::vector<std::uint8_t> half;
            // Keeps columns and rows 0, 2, 4 and so on, three bytes to a pixel. An odd width of 5
            // keeps 3 columns, which is why the view below rounds its sizes up.
            for (int y = 0; y < face.height(); y += 2)
                for (int x = 0; x < face.width(); x += 2)
                    half.insert(half.end(), face.row(y) + 3 * x, face.row(y) + 3 * x + 3);
            // These views only point at the pixels, so the halved copy must be complete before
            // this line and outlive the reads.
            const ZXing::ImageView images[] = {
                {face.row(0), face.width(), face.height(), ZXing::ImageFormat::BGR},
                {half.data(), (face.width() + 1) / 2, (face.height() + 1) / 2,
                 ZXing::ImageFormat::BGR}};
            for (const ZXing::ImageView &image : images) {
                SCOPED_TRACE(image.width());
                // One code a face, each face read for its code's format alone (zxing-cpp 1.4's
                // reader of many codes trips over its own merging of linear codes' scan lines).
                const ZXing::Result result = ZXing::ReadBarcode(
                    image, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormatFromString(format)));
                ASSERT_TRUE(result.isValid());
                EXPECT_EQ(ZXing::ToString(result.format()), format);
                // The raw bytes are compared, not the reader's text, which would pass through a
                // character set conversion and could differ for binary payloads.
                const auto &bytes = result.bytes();
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), payload);
            }
            ++codes;
        }
    }
    EXPECT_EQ(formats, (std::set<std::string>{"Code128", "PDF417", "QRCode"}));
    EXPECT_GE(codes, 5);
}

TEST(CardDesigns, ZonesAreLaidOutAsTheirDocumentsAskWithRightCheckDigits) {
    const struct {
        Design design;
        const char *face;
        std::size_t lines, length;
    } cases[] = {{Design::Id, "back", 3, 30}, {Design::IdFra, "front", 2, 36}};
    for (const auto &c : cases) {
        for (const std::uint64_t seed : {420u, 1u, 2u, 3u}) {
            sim::FeedSettings settings;
            settings.seed = seed;
            settings.named = {{c.design, false}};
            const Json zone = Json::parse(sim::reportLine(sim::planCard(settings, 1))).at("zone");
            SCOPED_TRACE(zone.dump());
            EXPECT_EQ(zone.at("face"), c.face);
            std::vector<std::string> l;
            for (const Json &line : zone.at("lines")) l.push_back(line);
            // Fatal, because the checks below index the lines directly.
            ASSERT_EQ(l.size(), c.lines);
            for (const std::string &line : l) {
                EXPECT_EQ(line.size(), c.length);
                EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char ch) {
                    return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '<';
                }));
            }
            if (c.design == Design::Id) {
                // TD1: document code, issuer, number and its check; birth, sex, expiry, each date
                // checked; the composite over number, dates and optional data; then the name.
                EXPECT_EQ(l[0].substr(0, 5), "IDUTO");
                // Positions count from 0: the number fills 5 to 13 and its check digit sits at 14.
                EXPECT_EQ(l[0][14], checkDigit(l[0].substr(5, 9)));
                EXPECT_EQ(l[1][6], checkDigit(l[1].substr(0, 6)));
                EXPECT_EQ(l[1][14], checkDigit(l[1].substr(8, 6)));
                // Runs over 25 + 7 + 7 + 11 = 50 characters as one string, the weights carrying on
                // across the joins. The sex at 7 and the three characters at 15 to 17 are left
                // out.
                EXPECT_EQ(l[1][29], checkDigit(l[0].substr(5, 25) + l[1].substr(0, 7) +
                                               l[1].substr(8, 7) + l[1].substr(18, 11)));
                EXPECT_TRUE(l[1][7] == 'M' || l[1][7] == 'F');
                // The same for every seed, as this card's holder doesn't change.
                EXPECT_EQ(l[2].substr(0, 16), "WANG<<XIAOMING<<");
            } else {
                // IDFRA, surname, office; number and its check, given names, birth and its check,
                // sex, and the check over both lines.
                EXPECT_EQ(l[0].substr(0, 5), "IDFRA");
                EXPECT_EQ(l[1][12], checkDigit(l[1].substr(0, 12)));
                EXPECT_EQ(l[1][33], checkDigit(l[1].substr(27, 6)));
                EXPECT_TRUE(l[1][34] == 'M' || l[1][34] == 'F');
                // Covers 36 + 35 = 71 characters. As 36 is a multiple of 3, the second line starts
                // again at weight 7.
                EXPECT_EQ(l[1][35], checkDigit(l[0] + l[1].substr(0, 35)));
            }
        }
    }
    for (const Design design :
         {Design::Licence, Design::Portrait, Design::Small, Design::Bank, Design::Banded}) {
        sim::FedCard card;
        card.design = design;
        // The key must be present even without a zone: at() throws on a missing one, so the report
        // has to write null.
        EXPECT_TRUE(Json::parse(sim::reportLine(card)).at("zone").is_null());
    }
}

TEST(CardDesigns, StripesAndTheLicenceCodeAreWrittenAsTheirIssuersWriteThem) {
    for (const std::uint64_t seed : {420u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        const sim::CardContent &bank = *sim::designContent(Design::Bank, seed);
        // Guards the dereference on the next line.
        ASSERT_TRUE(bank.print.tracks);
        const auto &[b1, b2, b3] = *bank.print.tracks;
        // Format B: %B, the number (Luhn-valid, a test range), ^NAME^, YYMM and service code.
        EXPECT_TRUE(luhnValid(bank.number)) << bank.number;
        EXPECT_EQ(bank.number.substr(0, 6), "400000");
        // rfind with position 0 looks only at the start of the string, so this is a prefix test.
        EXPECT_EQ(b1.rfind("%B" + bank.number + "^" + bank.holder.surname + "/", 0), 0u) << b1;
        EXPECT_EQ(b1.back(), '?');
        EXPECT_LE(b1.size(), 79u);
        EXPECT_EQ(b2.rfind(";" + bank.number + "=", 0), 0u) << b2;
        // The date on track 2 follows the ';', the number and the '=', hence the size plus 2. It
        // must match the four digits after the last '^' of track 1.
        EXPECT_EQ(b2.substr(bank.number.size() + 2, 4), b1.substr(b1.rfind('^') + 1, 4));
        EXPECT_LE(b2.size(), 40u);
        EXPECT_TRUE(b3.empty());

        const sim::CardContent &licence = *sim::designContent(Design::Licence, seed);
        const auto &[l1, l2, l3] = *licence.print.tracks;
        EXPECT_EQ(l1.rfind("%LK" + licence.holder.city + "^" + licence.holder.surname + "$", 0), 0u)
            << l1;
        EXPECT_EQ(l2.rfind(";636999" + licence.number + "=", 0), 0u) << l2;
        // The first and last characters are the sentinels; between them this track may hold only
        // digits and the separator.
        EXPECT_TRUE(std::all_of(l2.begin() + 1, l2.end() - 1, [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == '=';
        }));
        EXPECT_TRUE(l3.empty());
        // The PDF417's file: header, one subfile entry whose offset and length find the subfile.
        const std::string &file = licence.print.codes.at(0).payload;
        // This prefix is 15 characters long, which fixes the positions read below. It is fatal
        // because those reads make no sense without it.
        ASSERT_EQ(file.rfind("@\n\x1e\rANSI 636999", 0), 0u);
        EXPECT_EQ(file.substr(15, 6), "100001");
        ASSERT_EQ(file.substr(21, 2), "DL");
        // Four decimal digits each, at 23 and 27; leading zeros are harmless, so "0031" reads as
        // 31.
        const std::size_t offset = std::stoul(file.substr(23, 4)),
                          length = std::stoul(file.substr(27, 4));
        // The subfile must end exactly where the file does, with nothing after it.
        EXPECT_EQ(offset + length, file.size());
        EXPECT_EQ(file.substr(offset, 2), "DL");
        EXPECT_EQ(file.back(), '\r');
        // The newline in front ties each match to the start of an element, so the same letters
        // inside a value don't count.
        for (const char *element :
             {"DAQ", "DCS", "DAC", "DBB", "DBA", "DBD", "DBC", "DAG", "DAI", "DAJ", "DAK"})
            EXPECT_NE(file.find(std::string("\n") + element), std::string::npos) << element;
        EXPECT_NE(file.find("\nDAQ" + licence.number + "\n"), std::string::npos);
    }
}

// Through the exports: the stripe reader reads the card inside, as the report says.
class FedDesigns : public VirtualUnitTest {
protected:
    // The base class is built first, so its directory is ready when the report's path is formed.
    // The four designs are fed in the order listed.
    FedDesigns()
        : cards_("RLX420_SIM_CARDS", "bank,licence,id,idfra"),
          report_("RLX420_SIM_REPORT", (dir_ / "report.jsonl").string()) {}

    // Reads one stripe track, numbered from 1, by asking for its length first and then for the
    // data. Failures come back as text that matches no track, so the comparison in the test shows
    // which call failed.
    std::string track(unsigned number) {
        unsigned length = 0;
        if (IO_GetMagcardDataLength(number, &length) != 0) return "(no card)";
        std::vector<unsigned char> buffer(length + 8);
        if (IO_GetMagcardData(number, buffer.data(), &length) != 0) return "(failed)";
        // The track's own characters start after the first eight bytes of the buffer, which is why
        // it is allocated that much longer.
        return std::string(buffer.begin() + 8, buffer.end());
    }

    ScopedEnv cards_, report_;
};

TEST_F(FedDesigns, TheReportSaysWhatEachCardCarriesAndTheStripeReaderReadsIt) {
    for (std::size_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(IO_StartSuckCard(), 0);
        // The card takes time to move in, so the test polls for its position before it reads the
        // report or the stripe.
        ASSERT_TRUE(pollUntil(sim::CardPosition::Inside));
        std::vector<Json> lines;
        std::ifstream in(dir_ / "report.jsonl");
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        // The file is read again from the start for each card and must have grown by exactly one
        // line, the last being the card now inside.
        ASSERT_EQ(lines.size(), n);
        const Json &fed = lines.back();
        for (const char *key : {"card", "design", "way", "angle_deg", "leading_line", "half_fed",
                                "corners", "zone", "codes", "stripe"})
            EXPECT_TRUE(fed.contains(key)) << key;
        const Json &tracks = fed.at("stripe").at("tracks");
        ASSERT_EQ(tracks.size(), 3u);
        // Tracks count from 1 in the exports and from 0 in the report. A blank track must read as
        // an empty string, not as a failure.
        for (unsigned t = 1; t <= 3; ++t) EXPECT_EQ(track(t), bytesOf(tracks[t - 1])) << t;
        // The idfra card has no stripe, so its face is null, yet its report still lists three
        // tracks.
        const bool band = fed.at("design") != "idfra";
        EXPECT_EQ(fed.at("stripe").at("face").is_null(), !band);
        ASSERT_EQ(IO_EjectCard(), 0);
        ASSERT_TRUE(pollUntil(sim::CardPosition::None));
        // Another card comes to the slot only while the list has one left, so nothing is awaited
        // after the fourth.
        if (n < 4) {
            ASSERT_TRUE(pollUntil(sim::CardPosition::AtSlot));
        }
    }
}

}  // namespace
}  // namespace rlx::test
