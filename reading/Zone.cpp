// Zone.cpp: a machine-readable zone's lines taken apart: its layout, fields, check digits and
// the repairs the check digits prove.
#include "reading/Zone.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "reading/ZoneCells.h"

namespace rlx::reading {

namespace {

/// Where a run of characters lies: line and first column from 0.
struct Span {
    int line = 0;
    int start = 0;
    int length = 0;
};

/// One check digit: the characters it covers and where it stands.
struct DigitCheck {
    const char *name = "";
    std::vector<Span> covered;
    int line = 0;
    int column = 0;
    bool digitsOnly = false;  // the field holds digits alone (a date)
};

int charValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c == '<') return 0;
    return -1;
}

std::string spanText(const std::vector<std::string> &lines, const Span &span) {
    return lines[span.line].substr(span.start, span.length);
}

std::string coveredText(const std::vector<std::string> &lines, const DigitCheck &check) {
    std::string text;
    for (const Span &span : check.covered) text += spanText(lines, span);
    return text;
}

bool allFiller(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '<'; });
}

bool holds(const std::vector<std::string> &lines, const DigitCheck &check) {
    const std::string text = coveredText(lines, check);
    const char digit = lines[check.line][check.column];
    // An empty field may carry a filler for its check digit.
    if (digit == '<') return allFiller(text);
    const int expected = checkDigit(text);
    return expected >= 0 && digit == static_cast<char>('0' + expected);
}

std::string trimFiller(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '<') --end;
    std::size_t begin = 0;
    while (begin < end && text[begin] == '<') ++begin;
    return std::string(text.substr(begin, end - begin));
}

/// Fillers inside a name or number become single spaces.
std::string words(std::string_view text) {
    const std::string trimmed = trimFiller(text);
    std::string out;
    bool gap = false;
    for (char c : trimmed) {
        if (c == '<') {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> dateField(std::string_view yymmdd, Century century,
                                     const Day &reference) {
    const auto day = zoneDay(yymmdd, century, reference);
    if (!day) return std::nullopt;
    return isoDay(*day);
}

std::optional<std::string> sexField(char c) {
    if (c == 'M' || c == 'F' || c == 'X') return std::string(1, c);
    if (c == '<') return std::string("X");
    return std::nullopt;
}

/// Surname and given names from "SURNAME<<GIVEN<NAMES".
void splitName(std::string_view text, ZoneFields &fields) {
    const std::size_t gap = text.find("<<");
    const std::string_view surname = gap == std::string_view::npos ? text : text.substr(0, gap);
    fields.surname = nonEmpty(words(surname));
    fields.givenNames =
        gap == std::string_view::npos ? std::nullopt : nonEmpty(words(text.substr(gap + 2)));
}

/// A document number longer than its field: a filler in the check digit's place, the number
/// going on in the optional data up to the next filler, whose last character is the check
/// digit. Returns the continuation's length (its check digit included); 0 for none.
int continuationLength(std::string_view optional) {
    const std::size_t end = optional.find('<');
    const std::size_t length = end == std::string_view::npos ? optional.size() : end;
    return length >= 2 ? static_cast<int>(length) : 0;
}

struct Layout {
    std::vector<DigitCheck> checks;
    std::set<std::pair<int, int>> digitPlaces;  // places that hold digits alone
};

/// What a place of a layout may hold.
enum class Kind { Any, Digit, DigitOrFiller, Letter, Sex, DocumentCode, LicenceCode };

bool fits(Kind kind, char c) {
    const bool digit = c >= '0' && c <= '9', letter = c >= 'A' && c <= 'Z';
    switch (kind) {
        case Kind::Any:
            return digit || letter || c == '<';
        case Kind::Digit:
            return digit;
        case Kind::DigitOrFiller:
            return digit || c == '<';
        case Kind::Letter:
            return letter || c == '<';
        case Kind::Sex:
            return c == 'M' || c == 'F' || c == 'X' || c == '<';
        case Kind::DocumentCode:  // identity cards, residence permits, crew cards, visas
            return c == 'I' || c == 'A' || c == 'C' || c == 'V';
        case Kind::LicenceCode:
            return c == 'D';
    }
    return false;
}

struct KindSpan {
    int line, start, length;
    Kind kind;
};

/// The layout's places by what they hold; a place named in none holds any character.
std::vector<KindSpan> kindsOf(ZoneFormat format) {
    using enum Kind;
    switch (format) {
        case ZoneFormat::TD1:
            return {{0, 0, 1, DocumentCode}, {0, 2, 3, Letter}, {0, 14, 1, DigitOrFiller},
                    {1, 0, 7, Digit},        {1, 7, 1, Sex},    {1, 8, 7, Digit},
                    {1, 15, 3, Letter},      {1, 29, 1, Digit}, {2, 0, 30, Letter}};
        case ZoneFormat::TD2:
            return {{0, 0, 1, DocumentCode}, {0, 2, 34, Letter}, {1, 9, 1, DigitOrFiller},
                    {1, 10, 3, Letter},      {1, 13, 7, Digit},  {1, 20, 1, Sex},
                    {1, 21, 7, Digit},       {1, 35, 1, Digit}};
        case ZoneFormat::FRA:
            return {{0, 0, 1, DocumentCode}, {0, 2, 28, Letter}, {1, 12, 1, Digit},
                    {1, 13, 14, Letter},     {1, 27, 7, Digit},  {1, 34, 1, Sex},
                    {1, 35, 1, Digit}};
        case ZoneFormat::DL1:
            return {{0, 0, 1, LicenceCode}, {0, 29, 1, Digit}};
    }
    return {};
}

Kind kindAt(const std::vector<KindSpan> &kinds, int line, int column) {
    for (const KindSpan &k : kinds)
        if (k.line == line && column >= k.start && column < k.start + k.length) return k.kind;
    return Kind::Any;
}

bool everyCharacterFits(ZoneFormat format, const std::vector<std::string> &lines) {
    const auto kinds = kindsOf(format);
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (std::size_t c = 0; c < lines[l].size(); ++c)
            if (!fits(kindAt(kinds, static_cast<int>(l), static_cast<int>(c)), lines[l][c]))
                return false;
    return true;
}

void addDigits(Layout &layout, const Span &span) {
    for (int c = 0; c < span.length; ++c) layout.digitPlaces.insert({span.line, span.start + c});
}

DigitCheck dateCheck(const char *name, Span span, Layout &layout) {
    addDigits(layout, span);
    layout.digitPlaces.insert({span.line, span.start + span.length});
    return {name, {span}, span.line, span.start + span.length, true};
}

/// The document number's check, long or not: \p number its field, the check digit just after
/// it, \p optional the optional data it may go on in.
DigitCheck numberCheck(const std::vector<std::string> &lines, Span number, Span optional,
                       std::string &documentNumber, std::string &optionalRest) {
    const int checkColumn = number.start + number.length;
    const std::string opt = spanText(lines, optional);
    const int more = lines[number.line][checkColumn] == '<' ? continuationLength(opt) : 0;
    if (more > 0) {
        const Span continued{optional.line, optional.start, more - 1};
        documentNumber = trimFiller(spanText(lines, number)) + spanText(lines, continued);
        optionalRest = opt.substr(static_cast<std::size_t>(more));
        return {"document_number",
                {number, {number.line, checkColumn, 1}, continued},
                optional.line,
                optional.start + more - 1,
                false};
    }
    documentNumber = trimFiller(spanText(lines, number));
    optionalRest = opt;
    return {"document_number", {number}, number.line, checkColumn, false};
}

std::string joinOptional(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &part : parts) {
        const std::string text = words(part);
        if (text.empty()) continue;
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}

Layout td1(const std::vector<std::string> &l, ZoneFields &f, const Day &reference) {
    Layout layout;
    std::string number, rest;
    layout.checks.push_back(numberCheck(l, {0, 5, 9}, {0, 15, 15}, number, rest));
    layout.checks.push_back(dateCheck("birth_date", {1, 0, 6}, layout));
    layout.checks.push_back(dateCheck("expiry_date", {1, 8, 6}, layout));
    layout.checks.push_back({"composite", {{0, 5, 25}, {1, 0, 7}, {1, 8, 7}, {1, 18, 11}}, 1, 29});
    layout.digitPlaces.insert({1, 29});
    f.documentType = nonEmpty(trimFiller(l[0].substr(0, 2)));
    f.issuer = nonEmpty(trimFiller(l[0].substr(2, 3)));
    f.documentNumber = nonEmpty(number);
    f.birthDate = dateField(l[1].substr(0, 6), Century::Past, reference);
    f.sex = sexField(l[1][7]);
    f.expiryDate = dateField(l[1].substr(8, 6), Century::Future, reference);
    f.nationality = nonEmpty(trimFiller(l[1].substr(15, 3)));
    f.optionalData = nonEmpty(joinOptional({rest, l[1].substr(18, 11)}));
    splitName(l[2], f);
    return layout;
}

Layout td2(const std::vector<std::string> &l, ZoneFields &f, const Day &reference) {
    Layout layout;
    std::string number, rest;
    layout.checks.push_back(numberCheck(l, {1, 0, 9}, {1, 28, 7}, number, rest));
    layout.checks.push_back(dateCheck("birth_date", {1, 13, 6}, layout));
    layout.checks.push_back(dateCheck("expiry_date", {1, 21, 6}, layout));
    layout.checks.push_back({"composite", {{1, 0, 10}, {1, 13, 7}, {1, 21, 14}}, 1, 35});
    layout.digitPlaces.insert({1, 35});
    f.documentType = nonEmpty(trimFiller(l[0].substr(0, 2)));
    f.issuer = nonEmpty(trimFiller(l[0].substr(2, 3)));
    splitName(l[0].substr(5), f);
    f.documentNumber = nonEmpty(number);
    f.nationality = nonEmpty(trimFiller(l[1].substr(10, 3)));
    f.birthDate = dateField(l[1].substr(13, 6), Century::Past, reference);
    f.sex = sexField(l[1][20]);
    f.expiryDate = dateField(l[1].substr(21, 6), Century::Future, reference);
    f.optionalData = nonEmpty(joinOptional({rest}));
    return layout;
}

Layout fra(const std::vector<std::string> &l, ZoneFields &f, const Day &reference) {
    Layout layout;
    layout.checks.push_back({"document_number", {{1, 0, 12}}, 1, 12});
    layout.digitPlaces.insert({1, 12});
    layout.checks.push_back(dateCheck("birth_date", {1, 27, 6}, layout));
    layout.checks.push_back({"composite", {{0, 0, 36}, {1, 0, 35}}, 1, 35});
    layout.digitPlaces.insert({1, 35});
    f.documentType = nonEmpty(trimFiller(l[0].substr(0, 2)));
    f.issuer = nonEmpty(trimFiller(l[0].substr(2, 3)));
    f.surname = nonEmpty(words(l[0].substr(5, 25)));
    f.optionalData = nonEmpty(words(l[0].substr(30, 6)));
    f.documentNumber = nonEmpty(trimFiller(l[1].substr(0, 12)));
    f.givenNames = nonEmpty(words(l[1].substr(13, 14)));
    f.birthDate = dateField(l[1].substr(27, 6), Century::Past, reference);
    f.sex = sexField(l[1][34]);
    return layout;
}

Layout dl1(const std::vector<std::string> &l, ZoneFields &f, const Day &) {
    Layout layout;
    layout.checks.push_back({"composite", {{0, 0, 29}}, 0, 29});
    layout.digitPlaces.insert({0, 29});
    f.documentType = nonEmpty(trimFiller(l[0].substr(0, 2)));
    f.issuer = nonEmpty(trimFiller(l[0].substr(2, 3)));
    f.documentNumber = nonEmpty(words(l[0].substr(5, 24)));
    return layout;
}

bool wellFormed(const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        for (char c : line)
            if (charValue(c) < 0) return false;
    return true;
}

std::optional<Layout> layoutOf(ZoneFormat format, const std::vector<std::string> &lines,
                               ZoneFields &fields, const Day &reference) {
    switch (format) {
        case ZoneFormat::TD1:
            return td1(lines, fields, reference);
        case ZoneFormat::TD2:
            return td2(lines, fields, reference);
        case ZoneFormat::FRA:
            return fra(lines, fields, reference);
        case ZoneFormat::DL1:
            return dl1(lines, fields, reference);
    }
    return std::nullopt;
}

int checksHeld(ZoneFormat format, const std::vector<std::string> &lines) {
    ZoneFields fields;
    const auto layout = layoutOf(format, lines, fields, Day{2000, 1, 1});
    int held = 0;
    for (const DigitCheck &check : layout->checks) held += holds(lines, check) ? 1 : 0;
    return held;
}

std::optional<Zone> build(ZoneFormat format, const std::vector<std::string> &lines,
                          const Day &reference, Layout *layoutOut = nullptr) {
    Zone zone;
    zone.format = format;
    zone.lines = lines;
    auto layout = layoutOf(format, lines, zone.fields, reference);
    if (!layout) return std::nullopt;
    zone.valid = true;
    for (const DigitCheck &check : layout->checks) {
        const bool ok = holds(lines, check);
        zone.checks.push_back({check.name, ok});
        zone.valid = zone.valid && ok;
    }
    // A check digit cannot tell U from 0 (both count 0), nor a T from a sex.
    zone.valid = zone.valid && everyCharacterFits(format, lines);
    if (layoutOut) *layoutOut = std::move(*layout);
    return zone;
}

/// The digit a letter is mistaken for in OCR-B.
char digitLookalike(char c) {
    static constexpr std::array<std::pair<char, char>, 11> kLookalikes{{{'O', '0'},
                                                                        {'D', '0'},
                                                                        {'Q', '0'},
                                                                        {'I', '1'},
                                                                        {'L', '1'},
                                                                        {'Z', '2'},
                                                                        {'S', '5'},
                                                                        {'G', '6'},
                                                                        {'T', '7'},
                                                                        {'B', '8'},
                                                                        {'U', '0'}}};
    for (auto [letter, digit] : kLookalikes)
        if (letter == c) return digit;
    return 0;
}

/// The letter or digit soft print makes the character look like, where letters and digits may
/// both stand; 0 for none.
char lookalikeOf(char c) {
    static constexpr std::array<std::pair<char, char>, 5> kPairs{
        {{'O', '0'}, {'I', '1'}, {'S', '5'}, {'B', '8'}, {'Z', '2'}}};
    for (auto [letter, digit] : kPairs) {
        if (c == letter) return digit;
        if (c == digit) return letter;
    }
    return 0;
}

// A next choice at least this share of the place's likeliest fitting one is kept for the
// check digits to decide between.
constexpr float kCloseShare = 0.02f;
// A character no check covers is proved by its likeness alone: read with less likelihood
// than this (the reader's own level of no doubt), or with another its field may hold near it
// (kRival), it leaves the zone invalid. The likelihood of the digit a letter's field refuses
// and that soft print makes alike (the 0 of an O) counts for the letter: that cell is an O or
// nothing. A refused character unlike it (the 9 of an R) does not: the reader was unsure.
constexpr float kUnsure = 0.9f;
// Another choice at least this share as likely as the one taken, that the checks hold with
// as well, leaves the character unproved.
constexpr float kRival = 0.2f;
// The most unreadable characters the check digits recover in one zone.
constexpr std::size_t kMostErasures = 2;
// The most doubtful characters one repair changes at once.
constexpr int kMostChanges = 3;
// Past this many doubtful characters, one change fewer.
constexpr std::size_t kManyDoubts = 24;

std::vector<std::pair<int, int>> placesOf(const DigitCheck &check) {
    std::vector<std::pair<int, int>> places;
    for (const Span &span : check.covered)
        for (int c = 0; c < span.length; ++c) places.push_back({span.line, span.start + c});
    places.push_back({check.line, check.column});
    return places;
}

const DigitCheck *compositeOf(const Layout &layout) {
    for (const DigitCheck &check : layout.checks)
        if (std::string_view(check.name) == "composite") return &check;
    return nullptr;
}

bool coveredBy(const DigitCheck &check, std::pair<int, int> place) {
    for (auto p : placesOf(check))
        if (p == place) return true;
    return false;
}

}  // namespace

const char *zoneFormatName(ZoneFormat format) {
    switch (format) {
        case ZoneFormat::TD1:
            return "TD1";
        case ZoneFormat::TD2:
            return "TD2";
        case ZoneFormat::FRA:
            return "FRA";
        case ZoneFormat::DL1:
            return "DL1";
    }
    return "";
}

bool fitsPlace(ZoneFormat format, int line, int column, char c) {
    return fits(kindAt(kindsOf(format), line, column), c);
}

int checkDigit(std::string_view field) {
    static constexpr int kWeights[3] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const int value = charValue(field[i]);
        if (value < 0) return -1;
        sum += value * kWeights[i % 3];
    }
    return sum % 10;
}

std::optional<ZoneFormat> zoneFormatOf(const std::vector<std::string> &lines) {
    if (!wellFormed(lines)) return std::nullopt;
    if (lines.size() == 3 && lines[0].size() == 30 && lines[1].size() == 30 &&
        lines[2].size() == 30)
        return ZoneFormat::TD1;
    if (lines.size() == 2 && lines[0].size() == 36 && lines[1].size() == 36) {
        if (lines[0].starts_with("IDFRA") &&
            checksHeld(ZoneFormat::FRA, lines) >= checksHeld(ZoneFormat::TD2, lines))
            return ZoneFormat::FRA;
        return ZoneFormat::TD2;
    }
    if (lines.size() == 1 && lines[0].size() == 30 && lines[0][0] == 'D') return ZoneFormat::DL1;
    return std::nullopt;
}

std::optional<Zone> parseZone(const std::vector<std::string> &lines, const Day &reference) {
    const auto format = zoneFormatOf(lines);
    if (!format) return std::nullopt;
    return build(*format, lines, reference);
}

std::optional<Zone> repairZone(const std::vector<std::string> &recognised,
                               const std::vector<std::vector<CharChoices>> &choices,
                               const Day &reference) {
    const auto format = zoneFormatOf(recognised);
    if (!format) return std::nullopt;
    bool withChoices = choices.size() == recognised.size();
    for (std::size_t l = 0; withChoices && l < recognised.size(); ++l)
        withChoices = choices[l].size() == recognised[l].size();

    // Each place's likeliest choice that its field may hold, and the others it may be.
    std::vector<std::string> read = recognised;
    const auto kinds = kindsOf(*format);
    using Places = std::vector<std::vector<bool>>;
    std::vector<std::vector<std::vector<char>>> options(read.size());
    Places doubtful(read.size()), unreadable(read.size()), unsure(read.size());
    for (std::size_t l = 0; l < read.size(); ++l) {
        options[l].resize(read[l].size());
        doubtful[l].assign(read[l].size(), false);
        unreadable[l].assign(read[l].size(), false);
        unsure[l].assign(read[l].size(), false);
        if (!withChoices) continue;
        for (std::size_t c = 0; c < read[l].size(); ++c) {
            const CharChoices &choice = choices[l][c];
            const Kind kind = kindAt(kinds, static_cast<int>(l), static_cast<int>(c));
            int first = -1;
            float rival = 0;
            for (std::size_t k = 0; k < choice.ranked.size(); ++k) {
                if (!fits(kind, choice.ranked[k])) continue;
                if (first >= 0 && !choice.odds.empty()) rival = std::max(rival, choice.odds[k]);
                if (first < 0) {
                    first = static_cast<int>(k);
                    read[l][c] = choice.ranked[k];
                } else if (choice.odds.empty() ||
                           choice.odds[k] >= kCloseShare * choice.odds[first]) {
                    options[l][c].push_back(choice.ranked[k]);
                }
            }
            // Taken over a likelier character its field cannot hold: in doubt too.
            doubtful[l][c] = choice.doubtful || first != 0;
            float likely = first < 0 || choice.odds.empty() ? 0 : choice.odds[first];
            if (first >= 0 && !choice.odds.empty())
                if (const char alike = lookalikeOf(choice.ranked[first]))
                    for (std::size_t k = 0; k < choice.ranked.size(); ++k)
                        if (choice.ranked[k] == alike && !fits(kind, alike))
                            likely += choice.odds[k];
            unsure[l][c] =
                first < 0 ||
                (choice.odds.empty() ? first != 0
                                     : likely < kUnsure || rival >= kRival * choice.odds[first]);
            unreadable[l][c] = choice.unreadable || first < 0;
            if (first < 0) continue;
            // Where letters and digits may both stand, the pairs that soft print makes alike
            // are always in doubt: the check digits tell them apart.
            if (kind == Kind::Any && read[l][c] >= 'A' && read[l][c] <= 'Z')
                if (const char other = lookalikeOf(read[l][c])) {
                    doubtful[l][c] = true;
                    if (std::find(options[l][c].begin(), options[l][c].end(), other) ==
                        options[l][c].end())
                        options[l][c].push_back(other);
                }
        }
    }
    if (zoneFormatOf(read) != format) read = recognised;

    Layout layout;
    auto zone = build(*format, read, reference, &layout);
    if (!zone) return std::nullopt;
    std::vector<std::string> lines = read;
    const DigitCheck *composite = compositeOf(layout);

    // Without the recogniser's choices: letters in places that hold digits alone, for each
    // check that fails, taken as their lookalike digits together, kept only when the check
    // then holds.
    for (const DigitCheck &check : layout.checks) {
        if (withChoices || holds(lines, check)) continue;
        std::vector<std::string> trial = lines;
        bool changed = false;
        for (auto [line, column] : placesOf(check)) {
            if (!layout.digitPlaces.contains({line, column})) continue;
            const char digit = digitLookalike(trial[line][column]);
            if (digit) {
                trial[line][column] = digit;
                changed = true;
            }
        }
        if (changed && holds(trial, check)) lines = std::move(trial);
    }

    // The doubtful characters a check covers and their other choices.
    struct Doubt {
        std::pair<int, int> place;
        std::vector<char> others;
    };
    auto doubtsOf = [&](const DigitCheck &check) {
        std::vector<Doubt> doubts;
        for (auto place : placesOf(check)) {
            const auto [l, c] = place;
            if (withChoices && doubtful[l][c] && !options[l][c].empty())
                doubts.push_back({place, options[l][c]});
            if (!withChoices && choices.size() == lines.size() &&
                choices[l].size() == lines[l].size() && choices[l][c].ranked.size() > 1)
                doubts.push_back(
                    {place, {choices[l][c].ranked.begin() + 1, choices[l][c].ranked.end()}});
        }
        return doubts;
    };
    // Every way of taking the doubtful characters the checks cover as their other choices, a few at
    // once: taken where exactly one of them makes every check hold.
    auto allHold = [&](const std::vector<std::string> &trial) {
        return std::all_of(layout.checks.begin(), layout.checks.end(),
                           [&](const DigitCheck &k) { return holds(trial, k); });
    };
    // A change that mends one check may break another that held by chance (two Os read for
    // 0s can keep the composite): the doubts of every check are taken together.
    std::vector<Doubt> doubts;
    for (const DigitCheck &check : layout.checks) {
        for (Doubt &doubt : doubtsOf(check))
            if (std::none_of(doubts.begin(), doubts.end(),
                             [&](const Doubt &d) { return d.place == doubt.place; }))
                doubts.push_back(std::move(doubt));
    }
    if (withChoices && !doubts.empty() && !allHold(lines)) {
        const int most = doubts.size() > kManyDoubts ? kMostChanges - 1 : kMostChanges;
        std::vector<std::vector<std::string>> solutions;
        std::vector<std::string> trial = lines;
        // Only the composite speaks for the optional data: one change there at most, as two
        // can make up for each other.
        auto compositeOnly = [&](std::pair<int, int> place) {
            return std::none_of(
                layout.checks.begin(), layout.checks.end(),
                [&](const DigitCheck &k) { return &k != composite && coveredBy(k, place); });
        };
        const auto findAll = [&](auto &&self, std::size_t next, int changes,
                                 int compositeChanges) -> void {
            if (solutions.size() > 1) return;  // more than one: nothing is proved
            if (next == doubts.size()) {
                if (changes > 0 && allHold(trial)) solutions.push_back(trial);
                return;
            }
            self(self, next + 1, changes, compositeChanges);
            if (changes == most) return;
            const bool onlyComposite = compositeOnly(doubts[next].place);
            if (onlyComposite && compositeChanges == 1) return;
            const auto [l, c] = doubts[next].place;
            const char kept = trial[l][c];
            for (char other : doubts[next].others) {
                trial[l][c] = other;
                self(self, next + 1, changes + 1, compositeChanges + (onlyComposite ? 1 : 0));
            }
            trial[l][c] = kept;
        };
        findAll(findAll, 0, 0, 0);
        if (solutions.size() == 1) lines = solutions.front();
    }
    // Without choices the checks are repaired one by one.
    for (const DigitCheck &check : layout.checks) {
        if (withChoices || holds(lines, check)) continue;
        std::vector<std::vector<std::string>> solutions;
        for (const Doubt &doubt : doubtsOf(check))
            for (char other : doubt.others) {
                std::vector<std::string> one = lines;
                one[doubt.place.first][doubt.place.second] = other;
                if (holds(one, check) &&
                    (&check == composite || !composite || !coveredBy(*composite, doubt.place) ||
                     holds(one, *composite)))
                    solutions.push_back(std::move(one));
            }
        if (solutions.size() == 1) lines = std::move(solutions.front());
    }

    // A character that could not be read, where checks cover it, is an erasure they are made
    // to recover: it is the one character its field may hold that makes the checks covering
    // it hold, or, where several do, the one far likelier than the others. A digit's place
    // leaves one digit (the weights 7, 3 and 1 are prime to 10); a letter's leaves a few that
    // count alike (A, K, U and `<` all count 0), and then only its likeness tells them apart.
    // Two erasures under one check are read together, by the likeliest pair of readings that
    // holds, and only where no other pair that holds comes near it. Checks that must change
    // a character to hold speak for it only where they cover no other character in doubt, as
    // they would hide that one's error.
    std::set<std::pair<int, int>> recovered;
    auto oddsAt = [&](std::pair<int, int> place, char x) {
        const CharChoices &choice = choices[place.first][place.second];
        for (std::size_t k = 0; k < choice.ranked.size() && k < choice.odds.size(); ++k)
            if (choice.ranked[k] == x) return choice.odds[k];
        return 1.0f;  // not known: as likely as any
    };
    // The unreadable characters the checks cover, and the checks that cover them: taken
    // together, as one check's holding depends on every character it covers.
    std::vector<std::pair<int, int>> erased;
    std::vector<const DigitCheck *> covering;
    for (std::size_t l = 0; withChoices && l < lines.size(); ++l)
        for (std::size_t c = 0; c < lines[l].size(); ++c) {
            const std::pair<int, int> place{static_cast<int>(l), static_cast<int>(c)};
            if (!unreadable[l][c] || lines[l][c] != read[l][c]) continue;
            bool any = false;
            for (const DigitCheck &k : layout.checks)
                if (coveredBy(k, place)) {
                    any = true;
                    if (std::find(covering.begin(), covering.end(), &k) == covering.end())
                        covering.push_back(&k);
                }
            if (any) erased.push_back(place);
        }
    auto recover = [&]() {
        bool othersInDoubt = false;
        for (const DigitCheck *k : covering)
            for (auto place : placesOf(*k))
                if (std::find(erased.begin(), erased.end(), place) == erased.end())
                    othersInDoubt = othersInDoubt || doubtful[place.first][place.second];
        // Every way of reading the erasures as characters their fields may hold that makes
        // the checks covering them hold, with its likelihood.
        struct Way {
            std::string characters;
            double odds = 1;
        };
        std::optional<Way> best;
        bool rivalled = false;
        std::vector<std::string> trial = lines;
        const auto tryAll = [&](auto &&self, std::size_t next, Way way) -> void {
            if (next == erased.size()) {
                if (!std::all_of(covering.begin(), covering.end(),
                                 [&](const DigitCheck *k) { return holds(trial, *k); }))
                    return;
                if (!best || way.odds > best->odds) {
                    rivalled = best && best->odds >= kRival * way.odds;
                    best = way;
                } else if (way.odds >= kRival * best->odds) {
                    rivalled = true;
                }
                return;
            }
            const auto [l, c] = erased[next];
            const Kind kind = kindAt(kinds, l, c);
            for (char x : kZoneCharacters) {
                if (!fits(kind, x)) continue;
                trial[l][c] = x;
                Way longer = way;
                longer.characters += x;
                longer.odds *= oddsAt(erased[next], x);
                self(self, next + 1, longer);
            }
            trial[l][c] = lines[l][c];
        };
        tryAll(tryAll, 0, Way{});
        if (!best || rivalled) return;
        for (std::size_t i = 0; i < erased.size(); ++i) {
            const auto [l, c] = erased[i];
            if (best->characters[i] != lines[l][c] && othersInDoubt) return;
        }
        for (std::size_t i = 0; i < erased.size(); ++i) {
            lines[erased[i].first][erased[i].second] = best->characters[i];
            recovered.insert(erased[i]);
        }
    };
    // Two erasures at most: past that, too many readings hold by chance.
    if (!erased.empty() && erased.size() <= kMostErasures) recover();

    if (lines != read && zoneFormatOf(lines) == format) {
        zone = build(*format, lines, reference);
        for (std::size_t l = 0; l < lines.size(); ++l)
            for (std::size_t c = 0; c < lines[l].size(); ++c)
                if (lines[l][c] != read[l][c])
                    zone->repairs.push_back({static_cast<int>(l) + 1, static_cast<int>(c) + 1,
                                             read[l][c], lines[l][c]});
    } else {
        lines = read;
    }
    if (!withChoices) return zone;
    auto checked = [&](std::pair<int, int> place) {
        return std::any_of(layout.checks.begin(), layout.checks.end(),
                           [&](const DigitCheck &k) { return coveredBy(k, place); });
    };
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (std::size_t c = 0; c < lines[l].size(); ++c) {
            const std::pair<int, int> place{static_cast<int>(l), static_cast<int>(c)};
            const bool repaired = lines[l][c] != read[l][c];
            // A character that could not be read: where a check covers it, only the check
            // digits read it (a check that merely holds, as one in ten do by chance, proves
            // nothing); elsewhere it costs the zone its validity, not the zone.
            if (unreadable[l][c] && !repaired && !recovered.contains(place)) {
                if (checked(place)) return std::nullopt;
                zone->valid = false;
            }
            // A character the checks changed from what was read was chosen by them: in a zone
            // of one check alone (the licence's line) nothing else speaks for it, and some
            // reading of a doubtful cell often makes that one check hold, so a line of noise
            // would come out valid. Where the zone's other checks hold too, it is not noise.
            if (repaired && layout.checks.size() < 2) zone->valid = false;
            // A character no check covers is proved by nothing but its likeness.
            if (unsure[l][c] && !checked(place)) zone->valid = false;
        }
    // Valid only where the checks pin every doubtful character down: no other likely choice
    // of one of them holds every check too (U and 0 both count 0).
    struct Rival {
        std::pair<int, int> place;
        char other;
        float share;  // its odds over those of the character taken
    };
    std::vector<Rival> rivals;
    if (zone->valid) {
        for (std::size_t l = 0; l < lines.size(); ++l)
            for (std::size_t c = 0; c < lines[l].size(); ++c) {
                if (!doubtful[l][c]) continue;
                const std::pair<int, int> place{static_cast<int>(l), static_cast<int>(c)};
                const float taken = oddsAt(place, lines[l][c]);
                for (char other : options[l][c]) {
                    const float odds = oddsAt(place, other);
                    if (other == lines[l][c] || odds < kRival * taken) continue;
                    std::vector<std::string> trial = lines;
                    trial[l][c] = other;
                    if (allHold(trial) && zoneFormatOf(trial) == format) zone->valid = false;
                    rivals.push_back({place, other, taken > 0 ? odds / taken : 1.0f});
                }
            }
    }
    // Nor with two or three of them together, where the readings taken together are that
    // near as likely: a check sums its characters, and changes of two places may make up for
    // each other (three 0s read as O can keep the composite).
    if (zone->valid && rivals.size() > 1) {
        std::vector<std::string> trial = lines;
        const int most = rivals.size() > kManyDoubts ? kMostChanges - 1 : kMostChanges;
        const auto anyHolds = [&](auto &&self, std::size_t next, int changes, float share) -> bool {
            if (changes > 1 && allHold(trial) && zoneFormatOf(trial) == format) return true;
            if (changes == most) return false;
            for (std::size_t k = next; k < rivals.size(); ++k) {
                const auto [l, c] = rivals[k].place;
                if (trial[l][c] != lines[l][c]) continue;  // one change a place
                if (share * rivals[k].share < kRival) continue;
                trial[l][c] = rivals[k].other;
                const bool holds = self(self, k + 1, changes + 1, share * rivals[k].share);
                trial[l][c] = lines[l][c];
                if (holds) return true;
            }
            return false;
        };
        if (anyHolds(anyHolds, 0, 0, 1.0f)) zone->valid = false;
    }
    return zone;
}

}  // namespace rlx::reading
