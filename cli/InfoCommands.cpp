// InfoCommands.cpp: status, version, sam and stripe: what the unit and the card say.
#include <cstdio>
#include <string>

#include "cli/CardFeed.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "cli/Stripe.h"
#include "cli/UnitStatus.h"

namespace rlx::cli {

namespace {
/// The version text as a string: the unit need not end it within its 256 bytes.
std::string versionText(int &result) {
    char text[RLX420_VERSION_BYTES + 1] = {};
    result = IO_GetVersion(text);
    return text;
}

int printVersion() {
    int result = RLX420_OK;
    const std::string firmware = versionText(result);
    unsigned chip = 0;
    const int chipResult = result == RLX420_OK ? IO_GetChipID(&chip) : result;
    if (result != RLX420_OK || chipResult != RLX420_OK)
        return fail(kExitFailed, "the unit did not report its version (" + statusText(result) + ")",
                    "check the cable and try rlx420 reset");
    std::printf("library:  %s\nfirmware: %s\nchip id:  0x%08x\n", IO_GetLibraryVersion(),
                firmware.c_str(), chip);
    return kExitDone;
}

int printSam(bool json) {
    char sam[RLX420_SAM_INFO_BYTES] = {};
    if (const int r = IO_GetSAMInfo(sam, 0); r != RLX420_OK)
        return fail(kExitFailed,
                    "the SAM did not report its identity (result " + std::to_string(r) + ")",
                    "check that the unit has its SAM fitted, or try rlx420 reset");
    if (json)
        printJson({{"sam", sam}});
    else
        std::printf("SAM: %s\n", sam);
    return kExitDone;
}
}  // namespace

int printStatus(bool json) {
    unsigned device = 0, sensor = 0, card = 0, chip = 0;
    const int rd = IO_GetDeviceStatus(&device);
    const int rs = IO_GetSensorStatus(&sensor);
    const int rc = IO_GetCardStatus(&card);
    int rv = RLX420_OK;
    const std::string version = versionText(rv);
    const int ri = IO_GetChipID(&chip);
    for (const int r : {rd, rs, rc, rv, ri}) {
        if (r != RLX420_OK)
            return fail(kExitFailed, "the unit did not report its status (" + statusText(r) + ")",
                        "check the cable and try rlx420 reset");
    }
    if (json) {
        printJson({{"device_status", device},
                   {"sensor_status", sensor},
                   {"card_status", card},
                   {"card", cardPlaceName(card)},
                   {"version", version},
                   {"chip_id", chip}});
        return kExitDone;
    }
    std::printf("device status: 0x%08x\n", device);
    std::printf("sensor status: 0x%08x\n", sensor);
    std::printf("card status:   0x%08x (%s)\n", card, cardPlaceName(card));
    std::printf("version:       %s\n", version.c_str());
    std::printf("chip id:       0x%08x\n", chip);
    return kExitDone;
}

int printStripe(bool raw, bool json) {
    const std::vector<Track> tracks = readStripe(raw);
    if (!anyTrackRead(tracks))
        return fail(kExitFailed,
                    "no stripe track could be read (" + statusText(tracks.front().status) + ")",
                    "check that the card has a magnetic stripe and is inside the unit");
    if (json)
        printJson({{"raw", raw}, {"tracks", stripeJson(tracks)}});
    else
        std::fputs(stripeText(tracks).c_str(), stdout);
    return kExitDone;
}

void addInfoCommands(CLI::App &app, Options &options) {
    static bool statusJson = false;
    auto *status =
        app.add_subcommand("status", "print device, sensor and card status, version and chip id");
    status->add_flag("--json", statusJson, "print one JSON object");
    status->callback([&options] { onUnit(options, [] { return printStatus(statusJson); }); });

    app.add_subcommand("version",
                       "print the library's version, the unit's firmware version and chip id")
        ->callback([&options] { onUnit(options, printVersion); });

    static bool samJson = false;
    auto *sam =
        app.add_subcommand("sam", "print the identity text of the secure access module (SAM)");
    sam->add_flag("--json", samJson, "print one JSON object");
    sam->callback([&options] { onUnit(options, [] { return printSam(samJson); }); });

    static bool raw = false, stripeJsonFlag = false;
    static Wait stripeWait;
    auto *stripe = app.add_subcommand("stripe", "draw the card in and print its magnetic stripe");
    stripe->add_flag("--raw", raw, "print the raw stripe codes in hexadecimal");
    stripe->add_flag("--json", stripeJsonFlag, "print one JSON object");
    stripe
        ->add_option("--wait", stripeWait.seconds,
                     "seconds to wait for a card at the slot (0: none)")
        ->check(CLI::Range(0, 3600));
    stripe->callback([&options] {
        onUnit(options, [] {
            InterruptGuard guard;
            if (const int r = drawCard("insert a card at the slot", stripeWait); r != kExitDone)
                return r;
            return printStripe(raw, stripeJsonFlag);
        });
    });
}

}  // namespace rlx::cli
