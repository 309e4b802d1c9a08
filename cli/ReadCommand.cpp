// ReadCommand.cpp: `rlx420 read`: a card's data read from its images on disk, no unit needed.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/ImageRead.h"
#include "cli/Json.h"
#include "frontend/CardData.h"

namespace rlx::cli {

namespace {
// Loads one or two images, hands them to the card reader as front and back, and prints the result
// as JSON or as a summary. The array has two slots, so the option's limit of two paths must hold.
int readImages(const std::vector<std::string> &paths, bool json, bool unmasked) {
    LoadedImage images[2];
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string error;
        if (!loadImage(paths[i], images[i], error))
            return fail(kExitFailed, "cannot read the image " + error,
                        "give a PNG, JPEG or BMP file");
    }
    frontend::CardSources sources;
    // The sources only point into the loaded images, which must stay alive until readCardData
    // returns.
    sources.front = &images[0].face;
    // With one path the back is null, not an empty face.
    sources.back = paths.size() > 1 ? &images[1].face : nullptr;
    sources.unmasked = unmasked;
    Json data;
    if (const int r = frontend::readCardData(sources, data); r != RLX420_OK)
        return fail(kExitFailed, "the card's data could not be read (" + sessionText(r) + ")");
    if (json)
        printJson(data);
    else
        std::printf("%s\n", frontend::cardSummary(data).c_str());
    return kExitDone;
}
}  // namespace

void addReadCommand(CLI::App &app, Options &options) {
    // Static because CLI11 keeps references to these variables and fills them while parsing, after
    // this function has returned; the callback then reads them.
    static std::vector<std::string> paths;
    static bool json = false, unmasked = false;
    auto *cmd = app.add_subcommand(
        "read", "read a card's data (machine-readable zone, bar codes) from its images on disk");
    cmd->add_option("images", paths, "the card's front, then its back (PNG, JPEG or BMP)")
        ->required()
        ->expected(1, 2);
    cmd->add_flag("--json", json, "print one JSON object: mrz, barcodes, stripe_fields, ...");
    cmd->add_flag("--unmasked", unmasked, "card numbers in full");
    cmd->callback([&options] { options.exitCode = readImages(paths, json, unmasked); });
}

}  // namespace rlx::cli
