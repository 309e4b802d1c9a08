// IdCardCommand.cpp: reads the SAM identity and the identity card in the reader's field through
// the card session, into a directory named on the command line.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "frontend/CardData.h"
#include "frontend/SafeText.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
/// A record field as safe text; its JSON key is its name with '_' for ' '.
std::string fieldText(const unsigned char *record, int field) {
    const int length = IO_IdentityText(record, field, nullptr, 0);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    IO_IdentityText(record, field, text.data(), static_cast<unsigned>(text.size()));
    text.resize(static_cast<std::size_t>(length));
    return frontend::safeText(text);
}

// Storing a field and looking it up again for the plain listing both go through here, so the keys
// match.
std::string keyOf(const char *name) {
    std::string key = name;
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

int readFailed(int r, const std::string &directory) {
    switch (r) {
        case RLX420_E_NO_CARD:
            return fail(kExitNoCard, "no card answered in the reader's field; nothing written",
                        "lay the card flat on the reader and try again");
        case RLX420_E_FILE:
            return fail(kExitFailed, "the card's files could not be written in " + directory,
                        "check that the directory is writable and has room");
        case RLX420_E_UNIT:
            return fail(
                kExitFailed,
                "the identity card could not be read (" + sessionText(r) + "); nothing written",
                "hold the card still on the reader and try again");
        default:
            return fail(exitFor(r), "the identity card could not be read (" + sessionText(r) + ")");
    }
}
}  // namespace

int readIdentityCard(const std::string &outputDir, bool json) {
    RLX420Chip chip{};
    chip.size = sizeof chip;
    const int result = IO_CardReadChip(outputDir.c_str(), &chip);
    if (result != RLX420_OK && result != RLX420_E_DECODER) return readFailed(result, outputDir);
    const bool samRead = chip.samResult == RLX420_OK;
    const char *sam = chip.sam;
    const unsigned char *record = chip.record;

    // Only an identity card fills the record; the session keeps other cards in info.txt.
    const bool identity = chip.identity != 0;
    const std::string file =
        (std::filesystem::path(outputDir) / (identity ? "Picture.wlt" : "info.txt")).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return fail(kExitFailed, "the card was read but " + file + " is not there",
                    "check the directory and try again");

    Json fields = nullptr;
    if (identity) {
        fields = Json::object();
        for (int field = 0; field < RLX420_ID_FIELDS; ++field)
            fields[keyOf(IO_IdentityFieldName(field))] = fieldText(record, field);
    }
    // The record as a person reads it, as the card's data of a scan carries it.
    Json data;
    frontend::CardSources sources;
    sources.chip = &chip;
    if (frontend::readCardData(sources, data) != RLX420_OK) data = Json::object();
    const bool decoded = identity && result == RLX420_OK;
    if (json) {
        printJson({{"sam", samRead ? Json(frontend::safeText(sam)) : Json(nullptr)},
                   {"identity", identity},
                   {"fields", fields},
                   {"file", file},
                   {"photo_decoded", decoded},
                   {"chip", data.value("chip", Json())},
                   {"chip_read", data.value("chip_read", Json())}});
    } else {
        std::printf("SAM: %s\n", samRead ? frontend::safeText(sam).c_str() : "not available");
        std::printf("%s\n", identity ? "identity card:" : "not an identity card");
        const Json &readable = data.contains("chip") && data["chip"].is_object()
                                   ? data["chip"]["readable"]
                                   : Json::object();
        for (int field = 0; identity && field < RLX420_ID_FIELDS; ++field) {
            const std::string key = keyOf(IO_IdentityFieldName(field));
            const std::string raw = fields[key].get<std::string>();
            const std::string shown = readable.contains(key) && readable[key].is_string()
                                          ? frontend::safeText(readable[key].get<std::string>())
                                          : raw;
            std::printf("  %-12s %s%s\n", IO_IdentityFieldName(field), shown.c_str(),
                        shown == raw ? "" : (" (" + raw + ")").c_str());
        }
        if (chip.photo[0] != '\0')
            std::printf("photo %s\n", frontend::safeText(chip.photo).c_str());
        std::printf("wrote %s\n", file.c_str());
    }
    if (result == RLX420_E_DECODER)
        return fail(kExitFailed,
                    "the photo could not be decoded (the decoder libMQV210WBMP.so is missing or "
                    "failed); the card's details and " +
                        file + " were written",
                    "install the card issuer's decoder to get the photo");
    return kExitDone;
}

// The options are static because the parser writes to them, and the callback reads them, after
// this function has returned.
void addIdCardCommand(CLI::App &app, Options &options) {
    static std::string idDir = ".";
    static bool json = false;
    auto *idcard = app.add_subcommand("idcard",
                                      "read the SAM identity and the identity card in the field "
                                      "(stores Picture.wlt, or info.txt for other cards)");
    idcard
        ->add_option("-o,--output", idDir,
                     "directory for the card's files, made when missing (default: the current "
                     "directory)")
        ->option_text("DIR");
    idcard->add_flag("--json", json, "print one JSON object");
    idcard->callback([&options] {
        // The directory is made before the unit is used; if that fails, its exit code stands and
        // no card is read.
        options.exitCode = makeOutputDirectory(idDir);
        if (options.exitCode == kExitDone)
            onUnit(options, [] { return readIdentityCard(idDir, json); });
    });
}

}  // namespace rlx::cli
