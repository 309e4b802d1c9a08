// reading_parsers_test.cpp: the card data's parsers as tables: zone layouts and check digits,
// long document numbers, repairs, AAMVA headers and date orders, ISO/IEC 7813 and AAMVA
// stripe tracks, Luhn and masking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading/Aamva.h"
#include "reading/CardNumbers.h"
#include "reading/StripeFields.h"
#include "reading/Zone.h"

namespace rlx::test {
namespace {

using reading::Day;
using reading::ZoneFormat;

const Day kToday{2027, 1, 2};

struct ZoneCase {
    const char *what;
    std::vector<std::string> lines;
    ZoneFormat format;
    bool valid;
    std::vector<std::pair<std::string, bool>> checks;
    const char *number;
    const char *surname;
    const char *given;
    const char *birth;
    const char *expiry;
};

TEST(ReadingZone, LayoutsChecksAndFieldsAsTheStandardsGiveThem) {
    const std::vector<ZoneCase> cases = {
        {"TD1, the ICAO specimen",
         {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
          "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"},
         ZoneFormat::TD1,
         true,
         {{"document_number", true},
          {"birth_date", true},
          {"expiry_date", true},
          {"composite", true}},
         "D23145890",
         "ERIKSSON",
         "ANNA MARIA",
         "1974-08-12",
         "2012-04-15"},
        {"TD1 with a number longer than nine characters",
         {"I<UTOD23145890<7349<<<<<<<<<<<", "3407127M9507122UTO<<<<<<<<<<<2",
          "STEVENSON<<PETER<JOHN<<<<<<<<<"},
         ZoneFormat::TD1,
         true,
         {{"document_number", true},
          {"birth_date", true},
          {"expiry_date", true},
          {"composite", true}},
         "D23145890734",
         "STEVENSON",
         "PETER JOHN",
         "1934-07-12",
         "1995-07-12"},
        {"TD1 with a wrong birth-date check digit",
         {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408123F1204159UTO<<<<<<<<<<<6",
          "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"},
         ZoneFormat::TD1,
         false,
         {{"document_number", true},
          {"birth_date", false},
          {"expiry_date", true},
          {"composite", false}},
         "D23145890",
         "ERIKSSON",
         "ANNA MARIA",
         "1974-08-12",
         "2012-04-15"},
        {"TD2",
         {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"},
         ZoneFormat::TD2,
         true,
         {{"document_number", true},
          {"birth_date", true},
          {"expiry_date", true},
          {"composite", true}},
         "D23145890",
         "ERIKSSON",
         "ANNA MARIA",
         "1974-08-12",
         "2012-04-15"},
        {"the French 2 x 36 card",
         {"IDFRABERTHIER<<<<<<<<<<<<<<<<<693013", "8806692300127CORINNE<<MARIE6504072F1"},
         ZoneFormat::FRA,
         true,
         {{"document_number", true}, {"birth_date", true}, {"composite", true}},
         "880669230012",
         "BERTHIER",
         "CORINNE MARIE",
         "1965-04-07",
         nullptr},
        {"the French card with its composite broken",
         {"IDFRABERTHIER<<<<<<<<<<<<<<<<<693013", "8806692300127CORINNE<<MARIE6504072F2"},
         ZoneFormat::FRA,
         false,
         {{"document_number", true}, {"birth_date", true}, {"composite", false}},
         "880669230012",
         "BERTHIER",
         "CORINNE MARIE",
         "1965-04-07",
         nullptr},
        {"the one-line licence zone",
         {"D1NLD15094962111<<<<<<<<<<<<<4"},
         ZoneFormat::DL1,
         true,
         {{"composite", true}},
         "15094962111",
         nullptr,
         nullptr,
         nullptr,
         nullptr},
    };
    for (const ZoneCase &c : cases) {
        SCOPED_TRACE(c.what);
        const auto zone = reading::parseZone(c.lines, kToday);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->format, c.format);
        EXPECT_EQ(zone->valid, c.valid);
        ASSERT_EQ(zone->checks.size(), c.checks.size());
        for (std::size_t i = 0; i < c.checks.size(); ++i) {
            EXPECT_EQ(zone->checks[i].name, c.checks[i].first);
            EXPECT_EQ(zone->checks[i].ok, c.checks[i].second) << c.checks[i].first;
        }
        auto same = [](const std::optional<std::string> &got, const char *wanted) {
            return wanted ? got == std::string(wanted) : !got.has_value();
        };
        EXPECT_TRUE(same(zone->fields.documentNumber, c.number))
            << zone->fields.documentNumber.value_or("-");
        EXPECT_TRUE(same(zone->fields.surname, c.surname));
        EXPECT_TRUE(same(zone->fields.givenNames, c.given));
        EXPECT_TRUE(same(zone->fields.birthDate, c.birth));
        EXPECT_TRUE(same(zone->fields.expiryDate, c.expiry))
            << zone->fields.expiryDate.value_or("-");
    }
}

TEST(ReadingZone, CheckDigitsAndCenturies) {
    EXPECT_EQ(reading::checkDigit("D23145890"), 7);
    EXPECT_EQ(reading::checkDigit("740812"), 2);
    EXPECT_EQ(reading::checkDigit("<<<<<<"), 0);
    EXPECT_EQ(reading::checkDigit("ab"), -1);
    // Birth in the past, expiry up to fifty years ahead.
    EXPECT_EQ(reading::isoDay(*reading::zoneDay("270103", reading::Century::Past, kToday)),
              "1927-01-03");
    EXPECT_EQ(reading::isoDay(*reading::zoneDay("270102", reading::Century::Past, kToday)),
              "2027-01-02");
    EXPECT_EQ(reading::isoDay(*reading::zoneDay("700101", reading::Century::Future, kToday)),
              "2070-01-01");
    EXPECT_EQ(reading::isoDay(*reading::zoneDay("990101", reading::Century::Future, kToday)),
              "1999-01-01");
    EXPECT_FALSE(reading::zoneDay("741312", reading::Century::Past, kToday));
    EXPECT_FALSE(reading::zoneDay("7408O2", reading::Century::Past, kToday));
}

TEST(ReadingZone, RepairsOnlyWhereTheCheckDigitsProveThem) {
    const std::vector<std::string> good = {"I<UTOD231458907<<<<<<<<<<<<<<<",
                                           "7408122F1204159UTO<<<<<<<<<<<6",
                                           "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    // An O read for the 0 of a date: the date holds digits alone, and its check proves it.
    std::vector<std::string> read = good;
    read[1][10] = 'O';  // 120415 -> 12O415
    auto zone = reading::repairZone(read, {}, kToday);
    ASSERT_TRUE(zone);
    EXPECT_TRUE(zone->valid);
    EXPECT_EQ(zone->lines, good);
    ASSERT_EQ(zone->repairs.size(), 1u);
    EXPECT_EQ(zone->repairs[0].line, 2);
    EXPECT_EQ(zone->repairs[0].column, 11);
    EXPECT_EQ(zone->repairs[0].read, 'O');
    EXPECT_EQ(zone->repairs[0].taken, '0');

    // A character of the document number with a close second choice: taken when that alone
    // makes the number's check and the composite hold.
    read = good;
    read[0][7] = '8';  // D23 -> D28
    std::vector<std::vector<reading::CharChoices>> choices(3);
    for (std::size_t l = 0; l < 3; ++l)
        for (char c : read[l]) {
            reading::CharChoices choice;
            choice.ranked = {c};
            choices[l].push_back(choice);
        }
    choices[0][7].ranked = {'8', '3'};
    zone = reading::repairZone(read, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_TRUE(zone->valid);
    EXPECT_EQ(zone->lines, good);
    ASSERT_EQ(zone->repairs.size(), 1u);

    // A wrong check digit read with confidence stays wrong: the zone is invalid, unchanged.
    read = good;
    read[1][6] = '3';
    zone = reading::repairZone(read, {}, kToday);
    ASSERT_TRUE(zone);
    EXPECT_FALSE(zone->valid);
    EXPECT_EQ(zone->lines, read);
    EXPECT_TRUE(zone->repairs.empty());

    // A letter in a date that no digit makes right is left as read.
    read = good;
    read[1][2] = 'B';  // 74B812: 8 would not hold
    zone = reading::repairZone(read, {}, kToday);
    ASSERT_TRUE(zone);
    EXPECT_FALSE(zone->valid);
    EXPECT_TRUE(zone->repairs.empty());
}

/// The recogniser's choices for \p lines: every character read with confidence \p sure.
std::vector<std::vector<reading::CharChoices>> sureChoices(const std::vector<std::string> &lines,
                                                           float sure = 0.99f) {
    std::vector<std::vector<reading::CharChoices>> choices(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (char c : lines[l]) {
            reading::CharChoices choice;
            choice.ranked = {c};
            choice.odds = {sure};
            choice.doubtful = sure < 0.9f;
            choices[l].push_back(choice);
        }
    return choices;
}

TEST(ReadingZone, ValidOnlyWhenEveryCheckHoldsAndEveryCharacterFitsItsField) {
    const std::vector<std::string> good = {"I<UTOD231458907<<<<<<<<<<<<<<<",
                                           "7408122F1204159UTO<<<<<<<<<<<6",
                                           "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    struct Case {
        const char *name;
        int line, column;
        char printed;
    };
    // Each a character a check digit cannot tell from the right one, or no check covers.
    for (const Case &c : {Case{"a U for the 0 of a date (both count 0)", 1, 10, 'U'},
                          Case{"a T for the sex", 1, 7, 'T'}, Case{"a digit in a name", 2, 3, '1'},
                          Case{"a document code no card has", 0, 0, 'Z'}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = good;
        lines[c.line][c.column] = c.printed;
        const auto parsed = reading::parseZone(lines, kToday);
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(parsed->valid);
    }
    // Read with confidence, the U in a date is a 0: its field holds digits alone, and the 0
    // was the recogniser's next choice.
    std::vector<std::string> read = good;
    read[1][10] = 'U';
    auto choices = sureChoices(read);
    choices[1][10].ranked = {'U', '0'};
    choices[1][10].odds = {0.9f, 0.05f};
    auto zone = reading::repairZone(read, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->lines, good);
    EXPECT_TRUE(zone->valid);

    // A letter of the name, which no check covers: proved by its likeness alone. A 0 the name
    // cannot hold is no doubt about the O; a letter near as likely is, and so is a digit
    // unlike an O.
    struct NameCase {
        const char *name;
        std::vector<char> ranked;
        std::vector<float> odds;
        bool valid;
    };
    for (const NameCase &c :
         {NameCase{"O read as a 0 first", {'0', 'O', 'D'}, {0.85f, 0.14f, 0.005f}, true},
          NameCase{"O with a D near", {'O', 'D', '0'}, {0.6f, 0.3f, 0.1f}, false},
          NameCase{"O, but most like no letter", {'0', '8', 'O'}, {0.6f, 0.35f, 0.05f}, false},
          NameCase{"O read as a 9 first", {'O', '9', 'D'}, {0.8f, 0.19f, 0.01f}, false},
          NameCase{"O, sure", {'O', 'D'}, {0.97f, 0.01f}, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = good;
        lines[2][1] = 'O';  // EOIKSSON: a name as printed
        auto nameChoices = sureChoices(lines);
        nameChoices[2][1] = {c.ranked, c.odds, true, false};
        lines[2][1] = c.ranked.front();
        zone = reading::repairZone(lines, nameChoices, kToday);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->lines[2][1], 'O');
        EXPECT_EQ(zone->valid, c.valid);
    }
}

TEST(ReadingZone, DoubtfulCharactersThatHoldTheChecksTogetherOtherwiseAreUnproved) {
    // The optional data's 00 at columns whose composite weights are 7 and 3: read as OO (24
    // each), the composite still holds, though neither change alone would.
    const std::vector<std::string> good = {"I<UTOD2314589071200<<<<<<<<<<<",
                                           "7408122F1204159UTO<<<<<<<<<<<1",
                                           "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    ASSERT_TRUE(reading::parseZone(good, kToday)->valid);
    std::vector<std::string> read = good;
    read[0][17] = read[0][18] = 'O';
    auto choices = sureChoices(read);
    for (int column : {17, 18}) {
        choices[0][column].ranked = {'O', '0'};
        choices[0][column].odds = {0.6f, 0.35f};
        choices[0][column].doubtful = true;
    }
    auto zone = reading::repairZone(read, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_FALSE(zone->valid);
    // Read as 0s with a close O each: the same two readings hold, so neither is proved.
    choices = sureChoices(good);
    for (int column : {17, 18}) {
        choices[0][column].ranked = {'0', 'O'};
        choices[0][column].odds = {0.6f, 0.35f};
        choices[0][column].doubtful = true;
    }
    zone = reading::repairZone(good, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_FALSE(zone->valid);
    // Read with confidence, the 0s stand and the zone is valid.
    zone = reading::repairZone(good, sureChoices(good), kToday);
    ASSERT_TRUE(zone);
    EXPECT_TRUE(zone->valid);
    EXPECT_EQ(zone->lines, good);
}

TEST(ReadingZone, AConfidentReadingIsNeverChangedAndAnUnreadableFillerCostsOnlyValidity) {
    const std::vector<std::string> good = {"I<UTOD231458907<<<<<<<<<<<<<<<",
                                           "7408122F1204159UTO<<<<<<<<<<<6",
                                           "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    // A wrong check digit printed and read with confidence: though the next choice would make
    // the check hold, the zone stays as printed, invalid.
    std::vector<std::string> read = good;
    read[1][6] = '3';
    auto choices = sureChoices(read);
    choices[1][6].ranked = {'3', '2'};
    choices[1][6].odds = {0.97f, 0.02f};
    auto zone = reading::repairZone(read, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->lines, read);
    EXPECT_FALSE(zone->valid);
    EXPECT_TRUE(zone->repairs.empty());
    // The same digit in doubt: the checks choose its next choice.
    choices[1][6].odds = {0.6f, 0.3f};
    choices[1][6].doubtful = true;
    zone = reading::repairZone(read, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->lines, good);
    EXPECT_TRUE(zone->valid);
    ASSERT_EQ(zone->repairs.size(), 1u);

    // A filler of the name (no check covers it) that cannot be read: the zone is read,
    // invalid; the same in a checked field with no repair leaves no zone.
    choices = sureChoices(good);
    choices[2][25].ranked = {'<', 'K'};
    choices[2][25].odds = {0.2f, 0.1f};
    choices[2][25].unreadable = true;
    zone = reading::repairZone(good, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->lines, good);
    EXPECT_FALSE(zone->valid);
}

// A character the checks change is proved only where other checks hold too: the licence's
// one-line zone has a single check, and some reading of a doubtful cell often makes it hold
// (a line of noise would come out valid). The repair is shown; the zone stays invalid. The
// same repair in an identity card's number, whose zone has its other checks, proves it.
TEST(ReadingZone, ARepairOneCheckAloneChoseLeavesTheZoneInvalid) {
    const std::vector<std::string> licence = {"D1NLD15094962111<<<<<<<<<<<<<4"};
    std::vector<std::string> read = licence;
    read[0][8] = 'B';  // printed 9
    auto choices = sureChoices(read);
    choices[0][8].ranked = {'B', '8', '9'};
    choices[0][8].odds = {0.5f, 0.3f, 0.2f};
    choices[0][8].doubtful = true;
    auto zone = reading::repairZone(read, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->lines, licence);
    EXPECT_EQ(zone->repairs.size(), 1u);
    EXPECT_FALSE(zone->valid);

    const std::vector<std::string> card = {"I<UTOD231458907<<<<<<<<<<<<<<<",
                                           "7408122F1204159UTO<<<<<<<<<<<6",
                                           "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    read = card;
    read[0][7] = '8';  // printed 3
    choices = sureChoices(read);
    choices[0][7].ranked = {'8', '3'};
    choices[0][7].odds = {0.55f, 0.4f};
    choices[0][7].doubtful = true;
    zone = reading::repairZone(read, choices, kToday);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->lines, card);
    EXPECT_TRUE(zone->valid);
}

TEST(ReadingZone, AnUnreadableCharacterIsRecoveredOnlyWhereItsChecksLeaveOne) {
    const std::vector<std::string> good = {"I<UTOD231458907<<<<<<<<<<<<<<<",
                                           "7408122F1204159UTO<<<<<<<<<<<6",
                                           "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    struct Case {
        const char *name;
        int line, column;
        std::vector<char> ranked;
        std::vector<float> odds;  // empty: nothing known but the best guess
        bool read;                // a zone is read, the right one
    };
    // An unreadable cell as the recogniser saw it; good[line][column] is what is printed.
    const Case cases[] = {
        // One digit in ten makes a date's check and the composite hold.
        {"a date's digit, read right", 1, 2, {'0'}, {0.2f}, true},
        {"a date's digit, read wrong", 1, 2, {'6', '8'}, {0.2f, 0.15f}, true},
        {"a date's digit, a blot", 1, 2, {}, {}, true},
        // D, N, X and 3 all count 3 in the document number.
        {"a letter of the number, nothing to tell it from N, X and 3", 0, 5, {'D'}, {}, false},
        {"a letter of the number, N near as likely", 0, 5, {'D', 'N'}, {0.3f, 0.2f}, false},
        {"a letter of the number, far likelier than N, X and 3",
         0,
         5,
         {'D', 'N', 'X', '3'},
         {0.3f, 0.01f, 0.01f, 0.01f},
         true},
        // A, K, U, 0 and the filler all count 0 in the optional data.
        {"a filler only the composite covers",
         0,
         20,
         {'<', 'W', 'K', 'A', 'U', '0'},
         {0.25f, 0.2f, 0.01f, 0.01f, 0.0f, 0.0f},
         true},
        {"a filler only the composite covers, K near as likely",
         0,
         20,
         {'<', 'K'},
         {0.25f, 0.1f},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> read = good;
        auto choices = sureChoices(good);
        reading::CharChoices &cell = choices[c.line][c.column];
        cell.ranked = c.ranked;
        cell.odds = c.odds;
        if (cell.ranked.empty())  // a blot: every character alike
            for (char x : std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<")) {
                cell.ranked.push_back(x);
                cell.odds.push_back(1.0f / 37);
            }
        cell.doubtful = cell.unreadable = true;
        read[c.line][c.column] = cell.ranked.front();
        const auto zone = reading::repairZone(read, choices, kToday);
        if (!c.read) {
            EXPECT_FALSE(zone);
            continue;
        }
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->lines, good);
        EXPECT_TRUE(zone->valid);
    }
    // Two unreadable fillers only the composite covers: read together, as the one pair of
    // readings that holds far likelier than any other; not where another pair comes near.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "another pair near" : "one pair far likelier");
        auto both = sureChoices(good);
        for (const int column : {20, 29}) {
            reading::CharChoices &cell = both[0][column];
            cell = {{'<', 'Z', 'X', 'W', 'P'},
                    {0.25f, 0.07f, 0.07f, 0.07f, close ? 0.2f : 0.01f},
                    true,
                    true};
            for (char x : std::string_view("0123456789ABCDEFGHIJKLMNOQRSTUVY"))
                cell.ranked.push_back(x), cell.odds.push_back(0.005f);
        }
        const auto zone = reading::repairZone(good, both, kToday);
        if (close) {
            EXPECT_FALSE(zone);
            continue;
        }
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->lines, good);
        EXPECT_TRUE(zone->valid);
    }
    // A date's digit that must change to make its checks hold, while another digit of the
    // date is in doubt too: that other's error would be hidden, so nothing is recovered.
    std::vector<std::string> read = good;
    auto choices = sureChoices(good);
    read[1][2] = '6';
    choices[1][2] = {{'6'}, {0.2f}, true, true};
    choices[1][4] = {{'1', '7'}, {0.8f, 0.1f}, true, false};
    EXPECT_FALSE(reading::repairZone(read, choices, kToday));
}

TEST(ReadingZone, LinesOfNoLayoutAreNoZone) {
    EXPECT_FALSE(reading::parseZone({"ABC"}, kToday));
    EXPECT_FALSE(reading::parseZone({std::string(30, '<'), std::string(29, '<')}, kToday));
    EXPECT_FALSE(reading::parseZone({std::string(29, 'A') + "a"}, kToday));
}

/// An AAMVA payload with a correct header and subfile directory.
std::string aamvaPayload(const std::string &mark, int version,
                         const std::vector<std::pair<std::string, std::string>> &subfiles) {
    std::string header =
        "@\n\x1e\r" + mark + "636014" + (version < 10 ? "0" : "") + std::to_string(version);
    if (version >= 2) header += "00";
    header += (subfiles.size() < 10 ? "0" : "") + std::to_string(subfiles.size());
    std::size_t offset = header.size() + 10 * subfiles.size();
    std::string directory, body;
    for (const auto &[type, text] : subfiles) {
        const std::string subfile = type + text + "\r";
        char entry[16];
        std::snprintf(entry, sizeof entry, "%s%04zu%04zu", type.c_str(), offset, subfile.size());
        directory += entry;
        body += subfile;
        offset += subfile.size();
    }
    return header + directory + body;
}

TEST(ReadingAamva, HeaderVariantsVersionsAndDateOrders) {
    const std::string usDl =
        "DAQD1234567\nDCSPUBLIC\nDACJOHN\nDADQUINCY\nDBB04151980\nDBD01022020\n"
        "DBA04152028\nDBC1\nDAG123 MAIN ST\nDAISACRAMENTO\nDAJCA\nDAK958140000\nDCGUSA";
    const std::string canadianId =
        "DAQ123-456-789\nDCSTREMBLAY\nDACMARIE\nDBB19800415\nDBD20200102\n"
        "DBA20280415\nDBC2\nDCGCAN";
    struct Case {
        const char *what;
        std::string payload;
        int version;
        const char *subfile;
        const char *family, *given, *birth, *issue, *expiry, *sex;
    };
    const std::vector<Case> cases = {
        {"v10 DL, US dates", aamvaPayload("ANSI ", 10, {{"DL", usDl}, {"ZC", "ZCAXYZ"}}), 10, "DL",
         "PUBLIC", "JOHN QUINCY", "1980-04-15", "2020-01-02", "2028-04-15", "M"},
        {"no space after ANSI", aamvaPayload("ANSI", 8, {{"DL", usDl}}), 8, "DL", "PUBLIC",
         "JOHN QUINCY", "1980-04-15", "2020-01-02", "2028-04-15", "M"},
        {"AAMVA in ANSI's place, version 1", aamvaPayload("AAMVA", 1, {{"ID", canadianId}}), 1,
         "ID", "TREMBLAY", "MARIE", "1980-04-15", "2020-01-02", "2028-04-15", "F"},
        {"Canadian ID, year first", aamvaPayload("ANSI ", 9, {{"ID", canadianId}}), 9, "ID",
         "TREMBLAY", "MARIE", "1980-04-15", "2020-01-02", "2028-04-15", "F"},
        {"no middle name, written NONE",
         aamvaPayload("ANSI ", 10,
                      {{"DL", "DAQX1\nDCSPUBLIC\nDACJOHN\nDADNONE\nDBB04151980\nDBC1\nDCGUSA"}}),
         10, "DL", "PUBLIC", "JOHN", "1980-04-15", nullptr, nullptr, "M"},
        {"first-edition full name",
         aamvaPayload("ANSI ", 1, {{"DL", "DAQX1\nDAAPUBLIC,JOHN,Q\nDBB19800415"}}), 1, "DL",
         "PUBLIC", "JOHN Q", "1980-04-15", nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto aamva = reading::parseAamva(c.payload);
        ASSERT_TRUE(aamva);
        EXPECT_EQ(aamva->version, c.version);
        EXPECT_EQ(aamva->iin, "636014");
        EXPECT_EQ(aamva->subfile, c.subfile);
        const auto &f = aamva->fields;
        auto same = [](const std::optional<std::string> &got, const char *wanted) {
            return wanted ? got == std::string(wanted) : !got.has_value();
        };
        EXPECT_TRUE(same(f.familyName, c.family));
        EXPECT_TRUE(same(f.givenNames, c.given)) << f.givenNames.value_or("-");
        EXPECT_TRUE(same(f.birthDate, c.birth)) << f.birthDate.value_or("-");
        EXPECT_TRUE(same(f.issueDate, c.issue));
        EXPECT_TRUE(same(f.expiryDate, c.expiry));
        EXPECT_TRUE(same(f.sex, c.sex));
    }
    const auto us = reading::parseAamva(cases[0].payload);
    EXPECT_EQ(us->fields.documentNumber, "D1234567");
    EXPECT_EQ(us->fields.address, "123 MAIN ST, SACRAMENTO, CA 95814");
    ASSERT_EQ(us->jurisdiction.size(), 1u);
    EXPECT_EQ(us->jurisdiction[0].type, "ZC");
    EXPECT_EQ(us->jurisdiction[0].text, "ZCAXYZ");
    // A subfile offset counted from elsewhere is still found.
    std::string shifted = cases[0].payload;
    shifted.replace(shifted.find("DL00") + 2, 4, "0007");
    EXPECT_EQ(reading::parseAamva(shifted)->fields.familyName, "PUBLIC");
    EXPECT_FALSE(reading::parseAamva("HELLO WORLD"));
    EXPECT_FALSE(reading::parseAamva("@\n\x1e\rANSI 63601408"));

    // Elements ended by CR or CRLF, as some issuers write them.
    for (const char *end : {"\r", "\r\n"}) {
        std::string body = usDl;
        for (std::size_t at = body.find('\n'); at != std::string::npos;
             at = body.find('\n', at + std::string(end).size()))
            body.replace(at, 1, end);
        const auto crlf = reading::parseAamva(aamvaPayload("ANSI ", 10, {{"DL", body}}));
        ASSERT_TRUE(crlf) << end;
        EXPECT_EQ(crlf->fields.familyName, "PUBLIC");
        EXPECT_EQ(crlf->fields.givenNames, "JOHN QUINCY");
        EXPECT_EQ(crlf->fields.birthDate, "1980-04-15");
        EXPECT_EQ(crlf->fields.address, "123 MAIN ST, SACRAMENTO, CA 95814");
    }
    // NONE is no name, in the first name's field as in the middle name's.
    const auto none = reading::parseAamva(
        aamvaPayload("ANSI ", 10, {{"DL", "DAQX1\nDCSPUBLIC\nDACNONE\nDADNONE\nDCGUSA"}}));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->fields.givenNames) << none->fields.givenNames.value_or("-");
    // A published specimen's header: no record separator, no space after ANSI, version 02,
    // subfiles DL and ZK; month-first dates as version 02 writes them.
    const std::string specimen =
        "@\n\rANSI636000020002DL00410199ZK02400112"
        "DLDAQH400-065-61-132-02\nDCSHill\nDCTJoseph\nDBB04121961\nDBA04122018\n"
        "DBC1\nDAG123 Main St\nDAIAnytown\nDAJVA\nDAK123450000\r"
        "ZKZKAOne\nZKBTwo\r";
    for (const char *end : {"\n", "\r\n"}) {
        std::string payload = specimen;
        for (std::size_t at = payload.find('\n', 3); at != std::string::npos;
             at = payload.find('\n', at + std::string(end).size()))
            payload.replace(at, 1, end);
        const auto real = reading::parseAamva(payload);
        ASSERT_TRUE(real);
        EXPECT_EQ(real->version, 2);
        EXPECT_EQ(real->subfile, "DL");
        EXPECT_EQ(real->fields.documentNumber, "H400-065-61-132-02");
        EXPECT_EQ(real->fields.familyName, "Hill");
        EXPECT_EQ(real->fields.givenNames, "Joseph");
        EXPECT_EQ(real->fields.birthDate, "1961-04-12");
        EXPECT_EQ(real->fields.expiryDate, "2018-04-12");
        ASSERT_EQ(real->jurisdiction.size(), 1u);
        EXPECT_EQ(real->jurisdiction[0].type, "ZK");
        EXPECT_EQ(real->jurisdiction[0].text.rfind("ZKAOne", 0), 0u);
    }
    EXPECT_FALSE(reading::parseAamva(aamvaPayload("ANSI ", 8, {{"ZC", "ZCAXYZ"}})));
}

TEST(ReadingStripe, TracksLuhnAndMasking) {
    auto t1 = reading::parseTrack1("%B4000123456789017^RLX/VIRTUAL CARD^29121010000000000000?");
    ASSERT_TRUE(t1);
    EXPECT_EQ(t1->format, "iso7813");
    EXPECT_EQ(t1->cardNumber, "4000123456789017");
    EXPECT_EQ(t1->luhn, true);
    EXPECT_EQ(t1->name, "RLX/VIRTUAL CARD");
    EXPECT_EQ(t1->expiry, "2029-12");
    EXPECT_EQ(t1->serviceCode, "101");
    auto t2 = reading::parseTrack2(";4000123456789011=29121010000000000?");
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->cardNumber, "4000123456789011");
    EXPECT_EQ(t2->luhn, false);
    EXPECT_EQ(t2->expiry, "2029-12");
    EXPECT_EQ(t2->serviceCode, "101");
    // AAMVA: state, city, name, address; issuer, licence number, expiry and birth date.
    auto a1 = reading::parseTrack1("%CASACRAMENTO^PUBLIC$JOHN$Q^123 MAIN ST^?");
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->format, "aamva");
    EXPECT_EQ(a1->state, "CA");
    EXPECT_EQ(a1->city, "SACRAMENTO");
    EXPECT_EQ(a1->name, "PUBLIC JOHN Q");
    EXPECT_EQ(a1->address, "123 MAIN ST");
    auto a2 = reading::parseTrack2(";6360141234567=2804198004150?");
    ASSERT_TRUE(a2);
    EXPECT_EQ(a2->format, "aamva");
    EXPECT_EQ(a2->iin, "636014");
    EXPECT_EQ(a2->documentNumber, "12345670");
    EXPECT_EQ(a2->expiry, "2028-04");
    EXPECT_EQ(a2->birthDate, "1980-04-15");
    EXPECT_FALSE(reading::parseTrack2(";NOTATRACK?"));

    for (const auto &[digits, holds] :
         std::vector<std::pair<std::string, bool>>{{"79927398713", true},
                                                   {"79927398710", false},
                                                   {"4000123456789017", true},
                                                   {"4000123456789010", false},
                                                   {"", false},
                                                   {"12a", false}})
        EXPECT_EQ(reading::luhnHolds(digits), holds) << digits;
    EXPECT_EQ(reading::maskCardNumber("4000123456789010"), "400012******9010");
    EXPECT_EQ(reading::maskCardNumber("4000123456"), "******3456");
}

TEST(ReadingMask, CardNumbersAreMaskedInEveryShapeAndIdentityNumbersAreShown) {
    struct Case {
        const char *text, *shown;
    };
    // 4000007670799615 and 4000123456789017 pass the Luhn check; 4000123456789010 and the
    // 19 digits 4000007670799615123 do not.
    for (const Case &c : std::vector<Case>{
             // Track layouts, whether or not the number passes the Luhn check.
             {"%B4000123456789010^RLX/VIRTUAL CARD^2912101?",
              "%B400012******9010^RLX/VIRTUAL CARD^2912101?"},
             {";4000123456789010=29121010000000000?", ";400012******9010=29121010000000000?"},
             {";014000007670799615123=2701?", ";01400000*********5123=2701?"},
             {";011234567890123456789012345678901234567890=1234?",
              ";011234567890123456789012345678901234567890=1234?"},
             // Spaced or dashed, in a track or in free text.
             {"%B4000 0076 7079 9615^PETIT/ADA^2701", "%B4000 00** **** 9615^PETIT/ADA^2701"},
             {"pay 4000-0076-7079-9615 now", "pay 4000-00**-****-9615 now"},
             // After a carriage return, ':' or '=', or glued to letters: the Luhn check decides.
             {"ref\r4000007670799615", "ref\r400000******9615"},
             {"PAN:4000007670799615;", "PAN:400000******9615;"},
             {"x=4000007670799615", "x=400000******9615"},
             {"card 4000123456789017, again 0400012345678901799",
              "card 400012******9017, again 0400012******901799"},
             // A number seen once is masked wherever its digits come again.
             {";4000123456789010=2912?\nNO.4000123456789010X",
              ";400012******9010=2912?\nNO.400012******9010X"},
             // No card number: too short, failing Luhn outside a track, a licence's track.
             {"4006381333931", "4006381333931"},
             {"card 4000123456789010", "card 4000123456789010"},
             {"12345678901", "12345678901"},
             {";6360001234567890=2512199001011?", ";6360001234567890=2512199001011?"},
         }) {
        EXPECT_EQ(reading::maskCardNumbers(c.text), c.shown) << c.text;
        EXPECT_EQ(std::string(c.text).size(), std::string(c.shown).size());
    }
    // The tracks of one card masked together: track 2's number hidden in track 3.
    reading::CardNumberMask mask;
    mask.know("4000123456789010");
    EXPECT_EQ(mask.apply("; 9 4000123456789010 0"), "; 9 400012******9010 0");
}

}  // namespace
}  // namespace rlx::test
