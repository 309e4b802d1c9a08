// SafeText.cpp: UTF-8 read character by character, anything active escaped.
#include "frontend/SafeText.h"

#include <cstdint>
#include <cstdio>

namespace rlx::frontend {

namespace {
std::string escaped(const char *format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

/// The length of the well-formed UTF-8 character at \p at and its code point; 0 when the bytes
/// there are not one (overlong forms and surrogates included).
std::size_t decode(std::string_view s, std::size_t at, std::uint32_t &code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as malformed, and the loop below never
    // reads past the end.
    if (at + length > s.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 AE goes from 2 to 0x80 to 0x202E.
        code = code << 6 | (byte(i) & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the least 0x800, and
    // F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

/// Characters that reorder the text shown around them.
bool directional(std::uint32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}
}  // namespace

std::string safeText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (c == '\\') {
            text += "\\\\";
            ++at;
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
            ++at;
        } else if (c < 0x80) {
            text += escaped("\\x%02x", c);
            ++at;
        } else {
            std::uint32_t code = 0;
            const std::size_t length = decode(bytes, at, code);
            if (length == 0) {
                text += escaped("\\x%02x", c);
                // Only one byte is skipped, so a valid character right after a stray byte is still
                // recognised.
                ++at;
            } else {
                // decode never yields less than 0x80, so the first test matches just the C1
                // controls.
                if (code <= 0x9F || directional(code))
                    text += escaped("\\u%04x", code);
                else
                    text.append(bytes.substr(at, length));
                at += length;
            }
        }
    }
    return text;
}

std::string jsonSafe(std::string_view json) {
    std::string text;
    text.reserve(json.size());
    for (std::size_t at = 0; at < json.size();) {
        std::uint32_t code = 0;
        const auto c = static_cast<unsigned char>(json[at]);
        const std::size_t length = c < 0x80 ? 0 : decode(json, at, code);
        // The length is tested first because a failed decode may leave a partial value in code.
        if (length != 0 && (code <= 0x9F || directional(code))) {
            text += escaped("\\u%04x", code);
            at += length;
        } else {
            text += json[at++];
        }
    }
    return text;
}

}  // namespace rlx::frontend
