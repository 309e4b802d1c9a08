// StripeFields.cpp: a magnetic stripe's tracks taken apart: ISO/IEC 7813 payment tracks 1 and
// 2, the AAMVA driving-licence layout, and the card number's Luhn check.
#include "reading/StripeFields.h"

#include <vector>

#include "reading/Dates.h"

namespace rlx::reading {

namespace {

/// The track without its sentinels and longitudinal check character.
std::string_view body(std::string_view track, char start) {
    // The start sentinel may be missing; the check character goes because it follows the '?'.
    // Without a '?' everything left is kept. The result is a view into the caller's text.
    if (!track.empty() && track.front() == start) track.remove_prefix(1);
    if (const std::size_t end = track.find('?'); end != std::string_view::npos)
        track = track.substr(0, end);
    return track;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

/// YYMM of a payment card: the century that puts it within some decades of today.
std::optional<std::string> expiryOf(std::string_view yymm) {
    // Callers pass whatever is left of the track, so a short or empty piece ends here as no
    // expiry.
    if (yymm.size() != 4 || !allDigits(yymm)) return std::nullopt;
    // A day is added so that the date code can place the century, then cut off again: 2708 goes in
    // as 270801 and comes out as, say, 2027-08.
    const auto day = zoneDay(std::string(yymm) + "01", Century::Future, today());
    if (!day) return std::nullopt;
    return isoDay(*day).substr(0, 7);
}

bool isLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

/// AAMVA track 1: state, city (up to 13), name (up to 35), address, each ended by '^' when
/// shorter than its field.
std::optional<TrackFields> aamvaTrack1(std::string_view text) {
    if (text.size() < 3 || !isLetter(text[0]) || !isLetter(text[1])) return std::nullopt;
    TrackFields f;
    f.format = "aamva";
    f.state = std::string(text.substr(0, 2));
    std::string_view rest = text.substr(2);
    auto field = [&rest](std::size_t width) {
        // A '^' counts only within the field's width or just after it; one further on belongs to a
        // later field, and this one is then taken at full width. For a width of 13, "DENVER^"
        // yields DENVER and uses up seven characters. An exhausted track yields empty fields.
        std::size_t end = rest.find('^');
        const bool ended = end != std::string_view::npos && end <= width;
        if (!ended) end = std::min(width, rest.size());
        std::string_view value = rest.substr(0, end);
        rest.remove_prefix(std::min(rest.size(), end + (ended ? 1 : 0)));
        return trimmed(value);
    };
    // Each call eats its part of the track, so the calls must keep the track's order.
    f.city = nonEmpty(field(13));
    std::string name = field(35);
    for (char &c : name)
        if (c == '$') c = ' ';
    // Trimmed a second time, as a '$' at either end has just become a space.
    f.name = nonEmpty(trimmed(name));
    std::string address = field(77);
    for (char &c : address)
        if (c == '$') c = ' ';
    f.address = nonEmpty(trimmed(address));
    return f;
}

std::optional<TrackFields> isoTrack1(std::string_view text) {
    if (text.size() < 2 || text[0] != 'B') return std::nullopt;
    const std::size_t first = text.find('^');
    // A missing first '^' is passed on as npos; adding 1 to it would wrap to 0 and search from the
    // start.
    const std::size_t second = first == std::string_view::npos ? first : text.find('^', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view number = text.substr(1, first - 1);
    if (number.empty() || number.size() > 19 || !allDigits(number)) return std::nullopt;
    TrackFields f;
    f.format = "iso7813";
    f.cardNumber = std::string(number);
    // The check is reported, not enforced: a number that fails it is still returned.
    f.luhn = luhnHolds(number);
    f.name = nonEmpty(trimmed(text.substr(first + 1, second - first - 1)));
    const std::string_view tail = text.substr(second + 1);
    // After the second '^' come expiry and service code: 2708201 gives 2708 and 201. A shorter
    // tail leaves out what it cannot fill.
    f.expiry = expiryOf(tail.substr(0, 4));
    if (tail.size() >= 7 && allDigits(tail.substr(4, 3)))
        f.serviceCode = std::string(tail.substr(4, 3));
    return f;
}

}  // namespace

// From the right, every second digit is doubled, and 9 is taken off a two-digit result, which
// equals adding its digits (16 gives 7). So "18" holds: 8 + 2 = 10.
bool luhnHolds(std::string_view digits) {
    if (!allDigits(digits)) return false;
    int sum = 0;
    bool twice = false;
    for (auto c = digits.rbegin(); c != digits.rend(); ++c) {
        int d = *c - '0';
        if (twice) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

std::optional<TrackFields> parseTrack1(std::string_view track) {
    const std::string_view text = body(track, '%');
    // The two layouts cannot both match: ISO needs a digit after the B, AAMVA a second letter.
    if (auto iso = isoTrack1(text)) return iso;
    return aamvaTrack1(text);
}

std::optional<TrackFields> parseTrack2(std::string_view track) {
    const std::string_view text = body(track, ';');
    const std::size_t separator = text.find('=');
    // Without a separator, or with nothing before it, there is no number to report.
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    const std::string_view number = text.substr(0, separator);
    const std::string_view tail = text.substr(separator + 1);
    if (!allDigits(number) || number.size() > 19) return std::nullopt;
    TrackFields f;
    // Licences: the issuer's number (6360..), the licence number, then expiry YYMM and birth
    // date CCYYMMDD after the separator.
    if (number.size() > 6 && number.starts_with("636") && tail.size() >= 12 &&
        fullDay(tail.substr(4, 8), true)) {
        f.format = "aamva";
        // For example 636000123456=27081985031599 gives issuer 636000, licence number 12345699
        // (the final 99 is overflow), expiry 2708 and birth date 1985-03-15.
        f.iin = std::string(number.substr(0, 6));
        std::string licence(number.substr(6));
        if (tail.size() > 12)  // the licence number's overflow
            licence += std::string(tail.substr(12));
        f.documentNumber = licence;
        f.expiry = expiryOf(tail.substr(0, 4));
        // The condition above has already parsed these same eight digits, so the optional holds a
        // day.
        f.birthDate = isoDay(*fullDay(tail.substr(4, 8), true));
        return f;
    }
    // A number starting with 636 also lands here when its tail is too short or holds no birth
    // date.
    f.format = "iso7813";
    f.cardNumber = std::string(number);
    f.luhn = luhnHolds(number);
    f.expiry = expiryOf(tail.substr(0, 4));
    if (tail.size() >= 7 && allDigits(tail.substr(4, 3)))
        f.serviceCode = std::string(tail.substr(4, 3));
    return f;
}

}  // namespace rlx::reading
