// InfoCommands.cpp: status, version, sam and stripe: what the unit and the card say.
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "frontend/SafeText.h"
#include "frontend/Stripe.h"
#include "frontend/UnitWords.h"

namespace rlx::cli {

namespace {
int printVersion() {
    int result = RLX420_OK;
    const std::string firmware = frontend::unitVersion(result);
    unsigned chip = 0;
    const int chipResult = result == RLX420_OK ? IO_GetChipID(&chip) : result;
    if (result != RLX420_OK || chipResult != RLX420_OK)
        return fail(kExitFailed,
                    "the unit did not report its version (" + statusText(chipResult) + ")",
                    later("check the cable and try rlx420 reset"));
    std::printf("library:  %s\nfirmware: %s\nchip id:  0x%08x\n", IO_GetLibraryVersion(),
                firmware.c_str(), chip);
    return kExitDone;
}

int printSam(bool json) {
    char sam[RLX420_SAM_INFO_BYTES + 1] = {};
    if (const int r = IO_GetSAMInfo(sam, 0); r != RLX420_OK)
        return fail(kExitFailed,
                    "the SAM did not report its identity (result " + std::to_string(r) + ")",
                    later("check that the unit has its SAM fitted, or try rlx420 reset"));
    if (json)
        printJson({{"sam", frontend::safeText(sam)}});
    else
        std::printf("SAM: %s\n", frontend::safeText(sam).c_str());
    return kExitDone;
}

// Puts ", " between names: "cleaning" and "programming" give "cleaning, programming". An empty
// list gives the text in none, such as "idle".
std::string joined(const std::vector<std::string> &names, const char *none) {
    if (names.empty()) return none;
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}
}  // namespace

int printStatus(bool json) {
    RLX420UnitState state{};
    unsigned chip = 0;
    const int rs = IO_GetUnitState(&state);
    int rv = rs;
    const std::string version = rs == RLX420_OK ? frontend::unitVersion(rv) : std::string();
    const int ri = rv == RLX420_OK ? IO_GetChipID(&chip) : rv;
    if (rs != RLX420_OK)
        return fail(exitFor(rs), "the unit did not report its state (" + sessionText(rs) + ")",
                    later("check the cable and try rlx420 reset"));
    if (rv != RLX420_OK || ri != RLX420_OK)
        return fail(kExitFailed, "the unit did not report its version (" + statusText(ri) + ")",
                    later("check the cable and try rlx420 reset"));
    std::vector<std::string> sensed;
    if (state.cardAtSlot) sensed.emplace_back("a card at the slot");
    if (state.cardInPath) sensed.emplace_back("a card in the path");
    if (state.binFull) sensed.emplace_back("the bin full");
    const std::vector<std::string> busy = frontend::busyNames(state.busy);
    if (json) {
        printJson({{"device_status", state.device},
                   {"sensor_status", state.sensor},
                   {"card_status", state.card},
                   {"card", frontend::placeName(state.place)},
                   {"busy", busy},
                   {"card_at_slot", state.cardAtSlot != 0},
                   {"card_in_path", state.cardInPath != 0},
                   {"bin_full", state.binFull != 0},
                   {"version", version},
                   {"chip_id", chip}});
        return kExitDone;
    }
    std::printf("device status: 0x%08x (%s)\n", state.device, joined(busy, "idle").c_str());
    std::printf("sensor status: 0x%08x (%s)\n", state.sensor,
                joined(sensed, "no card seen").c_str());
    std::printf("card status:   0x%08x (%s)\n", state.card, frontend::placeName(state.place));
    std::printf("version:       %s\n", version.c_str());
    std::printf("chip id:       0x%08x\n", chip);
    return kExitDone;
}

int printStripe(bool raw, bool json, bool unmasked) {
    frontend::Tracks tracks;
    const int r = frontend::readStripe(raw, tracks);
    if (r != RLX420_OK && r != RLX420_E_UNIT)
        return fail(exitFor(r), "the stripe could not be read (" + sessionText(r) + ")");
    if (!frontend::anyTrackRead(tracks))
        return fail(kExitFailed,
                    "no stripe track could be read (" + statusText(tracks.front().result) + ")",
                    "check that the card has a magnetic stripe");
    if (json)
        printJson({{"raw", raw}, {"tracks", frontend::stripeJson(tracks, raw, unmasked)}});
    else
        std::fputs(frontend::stripeText(tracks, raw, unmasked).c_str(), stdout);
    return kExitDone;
}

void addInfoCommands(CLI::App &app, Options &options) {
    static bool statusJson = false;
    auto *status = app.add_subcommand(
        "status", "print what the unit is doing, where the card is, the version and chip id");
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

    static bool raw = false, stripeJsonFlag = false, stripeUnmasked = false;
    static Wait stripeWait;
    auto *stripe = app.add_subcommand(
        "stripe", "draw the card in and print its magnetic stripe (the card stays inside)");
    stripe->add_flag("--raw", raw, "print the raw stripe codes in hexadecimal");
    stripe->add_flag("--json", stripeJsonFlag, "print one JSON object");
    stripe->add_flag("--unmasked", stripeUnmasked,
                     "print card numbers in full (shown as their first six and last four digits "
                     "otherwise)");
    stripe
        ->add_option("--wait", stripeWait.seconds,
                     "seconds to wait for a card at the slot (default 60; 0: the card must be "
                     "there)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0, 3600));
    stripe->callback([&options] {
        onUnit(options, [] {
            InterruptGuard guard;
            if (const int r = drawCard("insert a card at the slot", stripeWait); r != kExitDone)
                return r;
            return printStripe(raw, stripeJsonFlag, stripeUnmasked);
        });
    });
}

}  // namespace rlx::cli
