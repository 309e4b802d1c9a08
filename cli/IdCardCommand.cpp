// IdCardCommand.cpp: reads the SAM identity and the identity card in the reader's field.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
constexpr std::size_t kFieldsAt = 4;  // after the text and photo length words

struct Field {
    const char *label;
    const char *key;    // in JSON output
    std::size_t chars;  // UCS-2 characters
};
// The fixed-width text fields identity cards carry, in order.
constexpr std::array<Field, 9> kFields{{
    {"name", "name", 15},
    {"sex", "sex", 1},
    {"nation", "nation", 2},
    {"birth date", "birth_date", 8},
    {"address", "address", 35},
    {"number", "number", 18},
    {"authority", "authority", 15},
    {"valid from", "valid_from", 8},
    {"valid until", "valid_until", 8},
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
        case 0:
            return "done";
        case RLX420_IDCARD_NO_CARD:
            return "no card in the field";
        case RLX420_IDCARD_READ_FAILED:
            return "the card's record could not be read";
        case RLX420_IDCARD_PHOTO_FAILED:
            return "Picture.wlt could not be written";
        case RLX420_IDCARD_DECODE_FAILED:
            return "the photo decoder failed or is not installed";
        case RLX420_IDCARD_OTHER_FAILED:
            return "the card's block could not be read";
        default:
            return "unexpected result";
    }
}

const char *whatToTry(int result) {
    switch (result) {
        case RLX420_IDCARD_NO_CARD:
            return "lay the card flat on the reader and try again";
        case RLX420_IDCARD_PHOTO_FAILED:
            return "check that the output directory is writable";
        default:
            return "hold the card still on the reader and try again";
    }
}
}  // namespace

int readIdentityCard(const std::string &outputDir, bool json) {
    char sam[RLX420_SAM_INFO_BYTES] = {};
    const bool samRead = IO_GetSAMInfo(sam, 0) == RLX420_OK;

    // The library writes Picture.wlt (or info.txt) into the current directory.
    if (::chdir(outputDir.c_str()) != 0)
        return fail(kExitUsage, "cannot enter " + outputDir, "name a directory you can write to");
    std::array<unsigned char, RLX420_ID_RECORD_BYTES> record{};
    const int result = IO_ReadRFIDInfo(record.data());
    if (result != RLX420_OK && result != RLX420_IDCARD_DECODE_FAILED)
        return fail(kExitFailed,
                    std::string("identity card: ") + meaning(result) + " (result " +
                        std::to_string(result) + ")",
                    whatToTry(result));

    // Only an identity card fills the record; other cards go to info.txt.
    bool identity = false;
    for (unsigned char b : record) identity = identity || b != 0;
    Json fields = nullptr;
    if (identity) {
        fields = Json::object();
        const unsigned char *at = record.data() + kFieldsAt;
        for (const Field &field : kFields) {
            fields[field.key] = fieldText(at, field.chars);
            at += 2 * field.chars;
        }
    }
    const std::string file =
        (std::filesystem::path(outputDir) / (identity ? "Picture.wlt" : "info.txt")).string();
    if (json) {
        printJson({{"sam", samRead ? Json(sam) : Json(nullptr)},
                   {"result", result},
                   {"identity", identity},
                   {"fields", fields},
                   {"file", file},
                   {"photo_decoded", identity && result == RLX420_OK}});
        return kExitDone;
    }
    std::printf("SAM: %s\n", samRead ? sam : "not available");
    std::printf("identity card: %s (result %d)\n", meaning(result), result);
    if (identity) {
        for (const Field &field : kFields)
            std::printf("  %-12s %s\n", field.label, fields[field.key].get<std::string>().c_str());
    }
    std::printf("wrote %s\n", file.c_str());
    return kExitDone;
}

void addIdCardCommand(CLI::App &app, Options &options) {
    static std::string idDir = ".";
    static bool json = false;
    auto *idcard = app.add_subcommand("idcard",
                                      "read the SAM identity and the identity card in the field "
                                      "(stores Picture.wlt, or info.txt for other cards)");
    idcard->add_option("-o,--output", idDir, "directory for the card's files")
        ->check(CLI::ExistingDirectory);
    idcard->add_flag("--json", json, "print one JSON object");
    idcard->callback([&options] { onUnit(options, [] { return readIdentityCard(idDir, json); }); });
}

}  // namespace rlx::cli
