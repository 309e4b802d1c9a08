// IdCardCommand.cpp: reads the SAM identity and the identity card in the reader's field.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
constexpr std::size_t kFieldsAt = 4;  // after the text and photo length words

struct Field {
    const char *label;
    std::size_t chars;  // UCS-2 characters
};
// The fixed-width text fields identity cards carry, in order.
constexpr std::array<Field, 9> kFields{{
    {"name", 15}, {"sex", 1}, {"nation", 2}, {"birth date", 8}, {"address", 35},
    {"number", 18}, {"authority", 15}, {"valid from", 8}, {"valid until", 8},
}};

void appendUtf8(std::string &out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// A UCS-2 little-endian field as UTF-8, trailing blanks dropped.
std::string fieldText(const unsigned char *at, std::size_t chars) {
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) {
        const unsigned code = at[2 * i] | at[2 * i + 1] << 8;
        // Surrogate halves cannot stand alone in UTF-8; show them as replacement characters.
        appendUtf8(text, (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : code);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

const char *meaning(int result) {
    switch (result) {
        case 0: return "done";
        case RLX420_IDCARD_NO_CARD: return "no card in the field";
        case RLX420_IDCARD_READ_FAILED: return "the card's record could not be read";
        case RLX420_IDCARD_PHOTO_FAILED: return "Picture.wlt could not be written";
        case RLX420_IDCARD_DECODE_FAILED: return "the photo decoder failed or is not installed";
        case RLX420_IDCARD_OTHER_FAILED: return "the card's block could not be read";
        default: return "unexpected result";
    }
}
}  // namespace

int readIdentityCard(const std::string &outputDir) {
    char sam[RLX420_SAM_INFO_BYTES] = {};
    if (IO_GetSAMInfo(sam, 0) == 0) std::printf("SAM: %s\n", sam);
    else std::printf("SAM: not available\n");

    // The library writes Picture.wlt (or info.txt) into the current directory.
    if (::chdir(outputDir.c_str()) != 0) {
        std::fprintf(stderr, "rlx420: cannot enter %s\n", outputDir.c_str());
        return 2;
    }
    std::array<unsigned char, RLX420_ID_RECORD_BYTES> record{};
    const int result = IO_ReadRFIDInfo(record.data());
    std::printf("identity card: %s (result %d)\n", meaning(result), result);
    if (result == RLX420_OK || result == RLX420_IDCARD_PHOTO_FAILED ||
        result == RLX420_IDCARD_DECODE_FAILED) {
        const unsigned char *at = record.data() + kFieldsAt;
        bool identity = false;
        for (unsigned char b : record) identity = identity || b != 0;
        if (identity) {
            for (const Field &field : kFields) {
                std::printf("  %-12s %s\n", field.label, fieldText(at, field.chars).c_str());
                at += 2 * field.chars;
            }
        }
    }
    return result == RLX420_OK || result == RLX420_IDCARD_DECODE_FAILED ? 0 : 1;
}

}  // namespace rlx::cli
