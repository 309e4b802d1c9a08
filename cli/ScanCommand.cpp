// ScanCommand.cpp: scan one card or a pile: draw each in, scan both faces, read the stripe,
// eject, and write the images and the stripe beside them.
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "cli/CardFeed.h"
#include "cli/Commands.h"
#include "cli/ImageFiles.h"
#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "cli/Report.h"
#include "cli/SideImages.h"
#include "cli/Stripe.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
struct CardFiles {
    std::string front, back, stripe;
};

/// front.png, back.png, stripe.txt for one card; front-2.png and so on in a pile.
CardFiles filesFor(const ScanRequest &request, int card) {
    const std::string suffix = request.count > 1 ? "-" + std::to_string(card) : "";
    const std::string ext = std::string(".") + extensionOf(request.format);
    const auto in = [&](const std::string &name) {
        return (std::filesystem::path(request.outputDir) / name).string();
    };
    return {in("front" + suffix + ext), in("back" + suffix + ext), in("stripe" + suffix + ".txt")};
}

int ejectAfterScan(const ScanRequest &request) {
    if (request.keepCard) return kExitDone;
    if (const int r = IO_EjectCard(); r != RLX420_OK)
        return fail(kExitFailed, "the card could not be ejected (" + statusText(r) + ")",
                    "try rlx420 eject, or rlx420 reset");
    return kExitDone;
}

int writeCard(const ScanRequest &request, const SideImages &images, const CardFiles &files,
              const std::vector<Track> &tracks) {
    for (const auto &[path, pixels] :
         {std::pair{&files.front, &images.front}, std::pair{&files.back, &images.back}}) {
        if (const WriteError error = writeSide(*path, *pixels, images, request.format))
            return fail(kExitFailed, error.what, error.tryThis);
        if (!request.json)
            std::printf("wrote %s (%d x %d, %s, %d dpi)\n", path->c_str(), images.width,
                        images.rows, request.gray ? "gray" : "colour", images.dotsPerInch);
    }
    if (const WriteError error = writeTextFile(files.stripe, stripeText(tracks)))
        return fail(kExitFailed, error.what, error.tryThis);
    if (!request.json) std::printf("wrote %s\n", files.stripe.c_str());
    return kExitDone;
}

/// Scans card \p card of the request, adding what was written to \p written.
int scanOneCard(const ScanRequest &request, int card, Json &written) {
    const std::string of = " " + std::to_string(card) + " of " + std::to_string(request.count);
    if (card > 1) {
        const std::string prompt = "take card " + std::to_string(card - 1) + " from the slot";
        if (const int r = waitUntilTaken(prompt, request.wait); r != kExitDone) return r;
    }
    if (const int r = drawCard(
            request.count > 1 ? "insert card" + of + " at the slot" : "insert a card at the slot",
            request.wait);
        r != kExitDone)
        return r;

    SideImages images;
    const int scanned = scanSides({request.gray, request.lines},
                                  request.count > 1 ? "card" + of : "scanning", images);
    if (scanned != kExitDone) {
        // The person gets the card back whatever went wrong; a kept card stays as asked.
        const int ejected = request.keepCard ? RLX420_OK : IO_EjectCard();
        if (scanned != kExitInterrupted) return scanned;
        return fail(kExitInterrupted,
                    "scan interrupted: the scan was cancelled, " +
                        std::string(request.keepCard       ? "the card stays inside"
                                    : ejected == RLX420_OK ? "the card ejected"
                                                           : "the card could not be ejected") +
                        ", nothing written for card " + std::to_string(card));
    }
    // The stripe is read while the card is still inside.
    const std::vector<Track> tracks = readStripe(false);
    const int ejected = ejectAfterScan(request);
    if (request.dpi == 300) images = halve(images);
    const CardFiles files = filesFor(request, card);
    if (const int r = writeCard(request, images, files, tracks); r != kExitDone) return r;
    written.push_back({{"card", card},
                       {"front", files.front},
                       {"back", files.back},
                       {"stripe", files.stripe},
                       {"width", images.width},
                       {"height", images.rows},
                       {"tracks", stripeJson(tracks)}});
    return ejected;
}
}  // namespace

int scanCards(const ScanRequest &request) {
    InterruptGuard guard;
    // The unit keeps its own calibration; load it so the lines are corrected for this sensor.
    std::vector<unsigned char> calibration(RLX420_CALIB_BYTES);
    if (IO_GetCalibData(calibration.data()) != RLX420_OK)
        std::fprintf(stderr,
                     "rlx420: the unit's calibration could not be read; scanning uncalibrated\n");

    Json written = Json::array();
    int status = kExitDone;
    for (int card = 1; card <= request.count && status == kExitDone; ++card) {
        status = scanOneCard(request, card, written);
        if (status == kExitDone && interrupted() && card < request.count)
            status = fail(kExitInterrupted, "stopped after card " + std::to_string(card) + " of " +
                                                std::to_string(request.count));
    }
    if (request.json) {
        printJson({{"format", extensionOf(request.format)},
                   {"dpi", request.dpi},
                   {"gray", request.gray},
                   {"requested", request.count},
                   {"cards", written}});
    }
    return status;
}

void addScanCommand(CLI::App &app, Options &options) {
    static ScanRequest scan;
    static const std::map<std::string, ImageFormat> kFormats{{"png", ImageFormat::Png},
                                                             {"jpeg", ImageFormat::Jpeg},
                                                             {"jpg", ImageFormat::Jpeg},
                                                             {"bmp", ImageFormat::Bmp}};
    auto *cmd = app.add_subcommand("scan",
                                   "scan both faces of the card (front and back images) and "
                                   "write its stripe beside them");
    cmd->add_option("-o,--output", scan.outputDir, "directory for the files")
        ->check(CLI::ExistingDirectory);
    cmd->add_flag("--gray", scan.gray, "gray instead of colour");
    cmd->add_option("--format", scan.format, "png, jpeg or bmp")
        ->transform(CLI::CheckedTransformer(kFormats, CLI::ignore_case));
    cmd->add_option("--dpi", scan.dpi, "600, or 300 for half the resolution")
        ->check(CLI::IsMember({600, 300}));
    cmd->add_option("--count", scan.count, "scan this many cards one after another")
        ->check(CLI::Range(1, 100000));
    cmd->add_option("--wait", scan.wait.seconds,
                    "seconds to wait for a person at the slot (0: the card must be there)")
        ->check(CLI::Range(0, 3600))
        ->capture_default_str();
    cmd->add_option("--lines", scan.lines, "scan lines to fetch")
        ->check(CLI::Range(1, RLX420_MAX_LINES_PER_CALL));
    cmd->add_flag("--keep", scan.keepCard, "leave the card in the unit");
    cmd->add_flag("--json", scan.json, "print one JSON object saying what was written where");
    cmd->callback([&options] {
        if (scan.count > 1 && scan.keepCard) {
            options.exitCode = fail(kExitUsage,
                                    "--keep leaves the card inside, so --count cannot "
                                    "feed the next",
                                    "scan one card with --keep, or drop it");
            return;
        }
        onUnit(options, [] { return scanCards(scan); });
    });
}

}  // namespace rlx::cli
