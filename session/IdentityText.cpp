// IdentityText.cpp: fixed-width UTF-16 fields of the identity record, decoded once for every host.
#include "session/IdentityText.h"

#include <array>

#include "rlx420.h"

namespace rlx::session {

namespace {
// After the record's two length words.
constexpr std::size_t kFieldsAt = 4;

// A field's place is not stored here: it follows from the widths of the fields before it.
struct Field {
    const char *name;
    std::size_t units;  // UTF-16 code units
};
// The order is the record's layout and must match the RLX420_ID_* numbers; the assertion below
// ties down only the first and the last. Changing one width shifts the fields after it.
constexpr std::array<Field, RLX420_ID_FIELDS> kFields{{
    {"name", 15},
    {"sex", 1},
    {"nation", 2},
    {"birth date", 8},
    {"address", 35},
    {"number", 18},
    {"authority", 15},
    {"valid from", 8},
    {"valid until", 8},
}};
static_assert(RLX420_ID_NAME == 0 && RLX420_ID_VALID_UNTIL == RLX420_ID_FIELDS - 1);

// Expects a code point that is no surrogate; 0x4E2D, for example, becomes E4 B8 AD.
void appendUtf8(std::string &out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHigh(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
}  // namespace

// Sex starts at byte 4 + 2 * 15 = 34, and valid until ends at 224. No length is passed, so the
// caller must supply a record that reaches the field's end.
std::optional<std::string> identityText(const std::uint8_t *record, int field) {
    if (record == nullptr || field < 0 || field >= RLX420_ID_FIELDS) return std::nullopt;
    const std::uint8_t *at = record + kFieldsAt;
    for (int f = 0; f < field; ++f) at += 2 * kFields[static_cast<std::size_t>(f)].units;
    const std::size_t units = kFields[static_cast<std::size_t>(field)].units;
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        // Low byte first, joined bytewise so that the record needs no alignment.
        return at[2 * i] | at[2 * i + 1] << 8;
    };
    std::string text;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit(i);
        // The bound keeps a high surrogate in the last unit from pairing with the next field. D840
        // DC0B gives 0x10000 + (0x40 << 10) + 0x0B = 0x2000B.
        if (isHigh(u) && i + 1 < units && isLow(unit(i + 1))) {
            appendUtf8(text, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else {
            // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place.
            appendUtf8(text, isHigh(u) || isLow(u) ? 0xFFFD : u);
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    // A field of blanks alone gives an empty string, not nullopt.
    return text;
}

const char *identityFieldName(int field) {
    if (field < 0 || field >= RLX420_ID_FIELDS) return nullptr;
    return kFields[static_cast<std::size_t>(field)].name;
}

std::size_t utf8Prefix(const std::string &text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    // The byte at the limit exists, since the text is longer. With two ASCII letters, then E4 B8
    // AD, and limit 4, it steps from AD over B8 to E4 and returns 2.
    std::size_t end = limit;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace rlx::session
