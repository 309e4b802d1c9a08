// Zone.cpp: a machine-readable zone's lines taken apart: its layout, fields, check digits and
// the repairs the check digits prove.
#include "reading/Zone.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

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
enum class Kind { Any, Digit, DigitOrFiller, Letter, Sex };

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
            return {{0, 2, 3, Letter},  {0, 14, 1, DigitOrFiller}, {1, 0, 7, Digit},
                    {1, 7, 1, Sex},     {1, 8, 7, Digit},          {1, 15, 3, Letter},
                    {1, 29, 1, Digit},  {2, 0, 30, Letter}};
        case ZoneFormat::TD2:
            return {{0, 2, 34, Letter}, {1, 9, 1, DigitOrFiller}, {1, 10, 3, Letter},
                    {1, 13, 7, Digit},  {1, 20, 1, Sex},          {1, 21, 7, Digit},
                    {1, 35, 1, Digit}};
        case ZoneFormat::FRA:
            return {{0, 2, 28, Letter}, {1, 12, 1, Digit}, {1, 13, 14, Letter},
                    {1, 27, 7, Digit},  {1, 34, 1, Sex},   {1, 35, 1, Digit}};
        case ZoneFormat::DL1:
            return {{0, 29, 1, Digit}};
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

    // Each place's likeliest choice that its field may hold; the doubt it leaves.
    std::vector<std::string> read = recognised;
    const auto kinds = kindsOf(*format);
    std::vector<std::vector<std::vector<char>>> options(read.size());
    std::vector<std::vector<bool>> doubtful(read.size()), unreadable(read.size());
    for (std::size_t l = 0; l < read.size(); ++l) {
        options[l].resize(read[l].size());
        doubtful[l].assign(read[l].size(), !withChoices);
        unreadable[l].assign(read[l].size(), false);
        if (!withChoices) continue;
        for (std::size_t c = 0; c < read[l].size(); ++c) {
            const CharChoices &choice = choices[l][c];
            const Kind kind = kindAt(kinds, static_cast<int>(l), static_cast<int>(c));
            bool first = true;
            for (std::size_t k = 0; k < choice.ranked.size(); ++k) {
                if (!fits(kind, choice.ranked[k])) continue;
                if (first) {
                    read[l][c] = choice.ranked[k];
                    // Taken over a likelier character its field cannot hold: in doubt.
                    doubtful[l][c] = choice.doubtful || k > 0;
                    unreadable[l][c] =
                        choice.unreadable || (k > 0 && !choice.odds.empty() &&
                                              choice.odds[k] < 0.1f * choice.odds[0]);
                    first = false;
                } else {
                    options[l][c].push_back(choice.ranked[k]);
                }
            }
            if (first) {  // no choice fits: left as read, which the zone's validity refuses
                doubtful[l][c] = true;
                unreadable[l][c] = true;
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

    // One doubtful character changed to its next choice, where exactly one such change makes
    // a failing check hold (and the composite, where it covers the place).
    auto nextChoices = [&](int line, int column) -> std::vector<char> {
        if (!withChoices) {
            if (choices.size() != lines.size() || choices[line].size() != lines[line].size())
                return {};
            const auto &ranked = choices[line][column].ranked;
            return ranked.size() > 1 ? std::vector<char>(ranked.begin() + 1, ranked.end())
                                     : std::vector<char>{};
        }
        if (!doubtful[line][column]) return {};
        return options[line][column];
    };
    auto compositeHolds = [&](const std::vector<std::string> &trial, std::pair<int, int> place) {
        return !composite || !coveredBy(*composite, place) || holds(trial, *composite);
    };
    for (const DigitCheck &check : layout.checks) {
        if (holds(lines, check)) continue;
        std::vector<std::vector<std::string>> solutions;
        for (auto place : placesOf(check)) {
            for (char alternative : nextChoices(place.first, place.second)) {
                std::vector<std::string> trial = lines;
                trial[place.first][place.second] = alternative;
                if (holds(trial, check) && (&check == composite || compositeHolds(trial, place)))
                    solutions.push_back(std::move(trial));
            }
        }
        if (solutions.size() == 1) lines = std::move(solutions.front());
    }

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
    // A character that could not be read: where a check covers it, only a repair the check
    // digits proved reads it (a check that holds by chance, one in ten, proves nothing);
    // elsewhere it costs the zone its validity, not the zone.
    for (std::size_t l = 0; withChoices && l < lines.size(); ++l)
        for (std::size_t c = 0; c < lines[l].size(); ++c) {
            if (!unreadable[l][c]) continue;
            const std::pair<int, int> place{static_cast<int>(l), static_cast<int>(c)};
            const bool checked = std::any_of(layout.checks.begin(), layout.checks.end(),
                                             [&](const DigitCheck &k) { return coveredBy(k, place); });
            const bool repaired = lines[l][c] != read[l][c];
            if (checked && !repaired) return std::nullopt;
            if (!checked) zone->valid = false;
        }
    return zone;
}

}  // namespace rlx::reading
