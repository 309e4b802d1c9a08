// CardContent.cpp: the made-up holders and numbers of each design, and what their print encodes.
#include "sim/CardContent.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "sim/RfidCards.h"
#include "sim/SeededRandom.h"

namespace rlx::sim {

namespace {
constexpr std::string_view kSurnames[] = {
    "MARTIN", "BERNARD", "DUBOIS",  "LAURENT", "MOREAU", "GARCIA", "MILLER", "NOVAK",
    "JENSEN", "OKAFOR",  "TANAKA",  "SILVA",   "HANSEN", "ROSSI",  "MEYER",  "LARSEN",
    "NGUYEN", "BAKER",   "FISCHER", "PETIT",   "LEROY",  "WEBER",  "COSTA",  "BRENNAN"};
constexpr std::string_view kWomen[] = {"ADA",  "CLAIRE", "MARIE", "SOFIA", "EMMA",    "LENA",
                                       "NORA", "ALICE",  "JULIA", "INES",  "CAMILLE", "ROSE"};
constexpr std::string_view kMen[] = {"LUCAS", "HUGO", "PAUL", "JONAS", "ELIAS",   "OMAR",
                                     "LEO",   "MAX",  "NOAH", "THEO",  "ANTOINE", "SAMUEL"};
constexpr std::string_view kStreets[] = {"HARBOUR ROAD",  "MILL LANE",    "QUAY STREET",
                                         "ORCHARD WAY",   "STATION ROAD", "ELM AVENUE",
                                         "CHURCH STREET", "LAKE DRIVE"};
constexpr std::string_view kCities[] = {"LAKESIDE", "MILLTOWN", "NORTHBAY",
                                        "RIVERTON", "EASTWOOD", "HILLCREST"};

/// ICAO's code for the made-up state its own specimens use.
constexpr std::string_view kIssuer = "UTO";
/// A made-up licence issuer's identification number (no jurisdiction's) and its state code.
constexpr std::string_view kLicenceIin = "636999";
constexpr std::string_view kLicenceState = "LK";
/// The test range bank cards' numbers start with.
constexpr std::string_view kBankIin = "400000";

template <std::size_t N>
std::string_view pick(SeededRandom &random, const std::string_view (&from)[N]) {
    return from[random.below(N)];
}

std::string digits(SeededRandom &random, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>('0' + random.below(10));
    return out;
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

std::string yymmdd(const Date &d) {
    return twoDigits(d.year) + twoDigits(d.month) + twoDigits(d.day);
}

/// MMDDCCYY, as licences of the United States write their dates.
std::string mmddccyy(const Date &d) {
    return twoDigits(d.month) + twoDigits(d.day) + twoDigits(d.year / 100) + twoDigits(d.year);
}

Holder madeUpHolder(SeededRandom &random) {
    Holder h;
    h.sex = random.below(2) == 0 ? 'F' : 'M';
    h.surname = pick(random, kSurnames);
    const auto given = [&] {
        return std::string(h.sex == 'F' ? pick(random, kWomen) : pick(random, kMen));
    };
    h.givenNames = given();
    if (random.below(2) == 0) {
        const std::string second = given();
        if (second != h.givenNames) h.givenNames += " " + second;
    }
    h.birth = {random.between(1950, 2004), random.between(1, 12), random.between(1, 28)};
    h.street = std::to_string(random.between(1, 180)) + " " + std::string(pick(random, kStreets));
    h.city = pick(random, kCities);
    h.postcode = digits(random, 5);
    h.heightCm = random.between(152, 196);
    return h;
}

Date chipDate(const std::u16string &text) {
    const auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count && i < text.size(); ++i)
            value = value * 10 + (text[i] - u'0');
        return value;
    };
    return {number(0, 4), number(4, 2), number(6, 2)};
}

/// The chip's holder: the identity card in the unit's field is this card's.
Holder chipHolder() {
    const IdentityText chip = demoIdentityText();
    Holder h;
    h.surname = kDemoHolderSurname;
    h.givenNames = kDemoHolderGivenNames;
    h.sex = chip.sex == u"1" ? 'M' : 'F';
    h.birth = chipDate(chip.birthDate);
    h.street = "1 HARBOUR ROAD";
    h.city = "LAKESIDE";
    h.postcode = "42070";
    h.heightCm = 176;
    return h;
}

/// \p text in a zone's characters: letters and digits kept, anything else a filler.
std::string zoneText(std::string_view text) {
    std::string out;
    for (char c : text) out += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '<';
    return out;
}

/// \p text cut or filled with '<' to \p width.
std::string field(std::string_view text, std::size_t width) {
    std::string out = zoneText(text.substr(0, width));
    out.resize(width, '<');
    return out;
}

std::string withCheck(const std::string &text) {
    return text + zoneCheckDigit(text);
}

/// A made-up holder's card, issued lately and valid for \p years.
CardContent madeUpCard(SeededRandom &random, int years) {
    CardContent c;
    c.holder = madeUpHolder(random);
    c.issued = {random.between(2023, 2026), random.between(1, 12), random.between(1, 28)};
    c.expires = {c.issued.year + years, c.issued.month, c.issued.day};
    return c;
}

CardContent identityCard(SeededRandom &random) {
    CardContent c;
    c.holder = chipHolder();
    const IdentityText chip = demoIdentityText();
    c.issued = chipDate(chip.validFrom);
    c.expires = chipDate(chip.validUntil);
    static constexpr std::string_view kLetters = "ABCDEFGHJKLMNPRSTUVWXYZ";
    c.number = std::string(1, kLetters[random.below(kLetters.size())]) +
               kLetters[random.below(kLetters.size())] + digits(random, 7);
    // TD1: three lines of 30.
    const std::string line1 =
        "ID" + std::string(kIssuer) + withCheck(field(c.number, 9)) + field("", 15);
    const std::string birth = withCheck(yymmdd(c.holder.birth));
    const std::string expiry = withCheck(yymmdd(c.expires));
    const std::string optional2 = field("", 11);
    const std::string composite = line1.substr(5, 25) + birth + expiry + optional2;
    const std::string line2 = birth + c.holder.sex + expiry + std::string(kIssuer) + optional2 +
                              zoneCheckDigit(composite);
    const std::string line3 = field(c.holder.surname + "<<" + c.holder.givenNames, 30);
    c.print.zone = PrintedZone{CardFace::Back, {line1, line2, line3}};
    c.print.codes.push_back(
        {CardFace::Front, CodeFormat::Code128, std::string(kIssuer) + c.number});
    c.print.stripeBand = CardFace::Back;
    return c;
}

CardContent frenchIdentityCard(SeededRandom &random) {
    CardContent c = madeUpCard(random, 15);
    const std::string department =
        twoDigits(random.between(1, 95)) + std::to_string(random.below(10));
    const std::string office = digits(random, 3);
    // Issued YYMM, the department, a serial.
    c.number =
        twoDigits(c.issued.year) + twoDigits(c.issued.month) + department + digits(random, 5);
    const std::string line1 = "IDFRA" + field(c.holder.surname, 25) + department + office;
    std::string given;
    for (char ch : c.holder.givenNames) given += ch == ' ' ? std::string("<<") : std::string(1, ch);
    const std::string start =
        withCheck(c.number) + field(given, 14) + withCheck(yymmdd(c.holder.birth)) + c.holder.sex;
    const std::string line2 = start + zoneCheckDigit(line1 + start);
    c.print.zone = PrintedZone{CardFace::Front, {line1, line2}};
    c.print.tracks = std::array<std::string, 3>{};
    return c;
}

CardContent drivingLicence(SeededRandom &random) {
    CardContent c = madeUpCard(random, 8);
    c.number = digits(random, 9);
    const Holder &h = c.holder;
    const auto space = h.givenNames.find(' ');
    const std::string first = h.givenNames.substr(0, space);
    const std::string middle = space == std::string::npos ? "NONE" : h.givenNames.substr(space + 1);
    char height[8];
    std::snprintf(height, sizeof height, "%03d in", static_cast<int>(h.heightCm / 2.54 + 0.5));
    // The licence's subfile: each element its three-letter code and value, ended by a line feed,
    // the last by a carriage return.
    const std::string elements[] = {
        "DCA"
        "D",
        "DCB"
        "NONE",
        "DCD"
        "NONE",
        "DBA" + mmddccyy(c.expires),
        "DCS" + h.surname,
        "DAC" + first,
        "DAD" + middle,
        "DBD" + mmddccyy(c.issued),
        "DBB" + mmddccyy(h.birth),
        "DBC" + std::string(h.sex == 'M' ? "1" : "2"),
        "DAY"
        "BRO",
        "DAU" + std::string(height),
        "DAG" + h.street,
        "DAI" + h.city,
        "DAJ" + std::string(kLicenceState),
        "DAK" + h.postcode + "0000  ",
        "DAQ" + c.number,
        "DCF" + digits(random, 10),
        "DCG"
        "USA",
        "DDE"
        "N",
        "DDF"
        "N",
        "DDG"
        "N"};
    std::string subfile = "DL";
    for (const std::string &e : elements) subfile += e + "\n";
    subfile.back() = '\r';
    // Header: compliance indicator, separators, file type, issuer, standard version 10,
    // jurisdiction version 0, one entry; then the entry's type, offset and length.
    std::string header =
        std::string("@\n\x1e\r") + "ANSI " + std::string(kLicenceIin) + "10" + "00" + "01";
    char directory[16];
    std::snprintf(directory, sizeof directory, "DL%04zu%04zu", header.size() + 10, subfile.size());
    c.print.codes.push_back({CardFace::Back, CodeFormat::Pdf417, header + directory + subfile});

    // The stripe as licences write it: track 1 state, city, name and address; track 2 the
    // issuer, the licence number, expiry YYMM and birth date CCYYMMDD.
    const auto upTo = [](std::string text, std::size_t most) {
        return text.size() >= most ? text.substr(0, most) : text + "^";
    };
    std::string name = h.surname + "$" + first + (middle == "NONE" ? "" : "$" + middle);
    const std::string track1 = "%" + std::string(kLicenceState) + upTo(h.city, 13) +
                               upTo(name, 35) + upTo(h.street, 29) + "?";
    const std::string track2 = ";" + std::string(kLicenceIin) + c.number + "=" +
                               twoDigits(c.expires.year) + twoDigits(c.expires.month) +
                               std::to_string(h.birth.year) + twoDigits(h.birth.month) +
                               twoDigits(h.birth.day) + "?";
    c.print.stripeBand = CardFace::Back;
    c.print.tracks = std::array<std::string, 3>{track1, track2, ""};
    return c;
}

CardContent staffPass(SeededRandom &random) {
    CardContent c = madeUpCard(random, 5);
    c.number = "00" + digits(random, 4);
    c.print.codes.push_back({CardFace::Back, CodeFormat::Code128, "LL" + c.number});
    return c;
}

CardContent transitCard(SeededRandom &random) {
    CardContent c = madeUpCard(random, 1);
    c.number = "7700" + digits(random, 8);
    c.print.codes.push_back({CardFace::Back, CodeFormat::QrCode,
                             "https://transit.example/c/" + c.number +
                                 "?z=1-3&v=" + std::to_string(c.expires.year) + "-" +
                                 twoDigits(c.expires.month)});
    c.print.stripeBand = CardFace::Back;
    return c;
}

CardContent bankCard(SeededRandom &random) {
    CardContent c = madeUpCard(random, 4);
    const std::string account = std::string(kBankIin) + digits(random, 9);
    c.number = account + luhnCheckDigit(account);
    const std::string yymm = twoDigits(c.expires.year) + twoDigits(c.expires.month);
    const std::string first = c.holder.givenNames.substr(0, c.holder.givenNames.find(' '));
    // Format B: number, name SURNAME/GIVEN, expiry, service code 201 (chip card, international),
    // discretionary data; track 2 the same numbers.
    const std::string discretionary = digits(random, 8);
    const std::string track1 = "%B" + c.number + "^" + c.holder.surname + "/" + first + "^" + yymm +
                               "201" + discretionary + "?";
    const std::string track2 = ";" + c.number + "=" + yymm + "201" + discretionary + "?";
    c.print.stripeBand = CardFace::Back;
    c.print.tracks = std::array<std::string, 3>{track1, track2, ""};
    return c;
}

CardContent membershipCard(SeededRandom &random) {
    CardContent c = madeUpCard(random, 2);
    c.number = "M" + digits(random, 8);
    c.print.codes.push_back({CardFace::Back, CodeFormat::QrCode,
                             "MEMBER:" + c.number + ";NAME:" + c.holder.surname + ";UNTIL:" +
                                 std::to_string(c.expires.year) + twoDigits(c.expires.month)});
    c.print.tracks = std::array<std::string, 3>{};
    return c;
}

CardContent contentOf(Design design, std::uint64_t seed) {
    SeededRandom random(seed * 0x2545F4914F6CDD1Dull + static_cast<std::uint64_t>(design) + 1);
    switch (design) {
        case Design::Id:
            return identityCard(random);
        case Design::IdFra:
            return frenchIdentityCard(random);
        case Design::Licence:
            return drivingLicence(random);
        case Design::Portrait:
            return staffPass(random);
        case Design::Small:
            return transitCard(random);
        case Design::Bank:
            return bankCard(random);
        case Design::Banded:
            return membershipCard(random);
        case Design::Pattern:
        case Design::Empty:
        case Design::Image:
        case Design::ImageStanding:
            break;
    }
    return {};
}
}  // namespace

std::string_view cardFaceName(CardFace face) {
    return face == CardFace::Front ? "front" : "back";
}

char zoneCheckDigit(std::string_view field) {
    static constexpr int kWeights[] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
        sum += value * kWeights[i % 3];
    }
    return static_cast<char>('0' + sum % 10);
}

char luhnCheckDigit(std::string_view digits) {
    int sum = 0;
    // From the right, every second digit of the number with its check digit appended is doubled:
    // the rightmost digit given here is one of them.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        int d = digits[digits.size() - 1 - i] - '0';
        if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

const CardContent *designContent(Design design, std::uint64_t seed) {
    // A user's pictures carry what they carry: the unit knows nothing of it.
    if (design == Design::Pattern || design == Design::Empty || design == Design::Image ||
        design == Design::ImageStanding)
        return nullptr;
    // Never destroyed: a paced unit's drawing thread may still read one while the process exits.
    static std::mutex &mutex = *new std::mutex;
    static auto &made =
        *new std::map<std::pair<Design, std::uint64_t>, std::unique_ptr<const CardContent>>;
    std::lock_guard lock(mutex);
    auto &entry = made[{design, seed}];
    if (!entry) entry = std::make_unique<const CardContent>(contentOf(design, seed));
    return entry.get();
}

}  // namespace rlx::sim
