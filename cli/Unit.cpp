// Unit.cpp: opening the chosen unit through the card session, and hints that fit it.
#include "cli/Unit.h"

#include <cstdlib>

#include "cli/Commands.h"
#include "cli/Report.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
// Set once the unit is open; a run of the tool opens one unit.
bool g_freshVirtualUnit = false;
std::string g_choice;

/// The name the library will take, and where it came from.
struct Choice {
    std::string name;
    const char *source;  ///< "--sim", "--unit", "RLX420_UNIT", or "" for the default
};

Choice choose(const Options &options) {
    if (options.sim) return {"sim", "--sim"};
    if (!options.unit.empty()) return {options.unit, "--unit"};
    const char *environment = std::getenv("RLX420_UNIT");
    if (environment != nullptr && environment[0] != '\0') return {environment, "RLX420_UNIT"};
    return {"usb", ""};
}

std::string described(const Choice &choice) {
    const std::string source = choice.source;
    if (source == "--sim") return "the virtual unit of --sim";
    if (source == "--unit") return "--unit " + choice.name;
    if (source == "RLX420_UNIT") return "RLX420_UNIT=" + choice.name;
    return "the first attached USB unit (neither --unit nor RLX420_UNIT names another)";
}

/// What to try, from why the library could not open \p name (\p result).
std::string noUnitHint(const std::string &name, int result) {
    if (result == RLX420_E_BUSY)
        return "another program holds the unit (a SANE frontend, saned, another rlx420?): end "
               "it, or wait until it is done";
    if (result == RLX420_E_LAYOUT)
        return "the device is not laid out as the unit is; rlx420 list says why each device "
               "was passed over";
    if (result == RLX420_E_ACCESS && !name.starts_with("unix:"))
        return "this user may not open the unit: install the udev rule 60-rlx420.rules (the "
               "seat's user and the scanner group), then plug the unit in again";
    if (name.starts_with("unix:"))
        // A served unit is reached through its socket, not USB: what stands in the way there
        // is a server that is not running or a socket whose mode and group keep this user out.
        return "is a unit served there (rlx420 serve " + name.substr(5) +
               "), and do the socket's permissions let you in (serve --mode 0660 --group GROUP)? "
               "RLX420_DEBUG=1 says why; --sim tries the virtual unit";
    if (name == "sim") return "RLX420_DEBUG=1 says why";
    return "is it plugged in, and does the udev rule give you access? rlx420 list shows the USB "
           "devices, RLX420_DEBUG=1 says why; --sim tries the virtual unit";
}
}  // namespace

std::string unitChoice(const Options &options) {
    return described(choose(options));
}

int openUnit(const Options &options) {
    const Choice choice = choose(options);
    // Without a name on the command line the library reads RLX420_UNIT itself, as for any host.
    const bool named = options.sim || !options.unit.empty();
    const int result = IO_OpenUnit(named ? choice.name.c_str() : nullptr);
    switch (result) {
        case RLX420_OK:
            g_freshVirtualUnit = choice.name == "sim";
            g_choice = choice.source;
            return kExitDone;
        case RLX420_E_INVALID:
            return fail(kExitUsage,
                        "'" + choice.name + "' (" + described(choice) + ") names no unit",
                        "name one as usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim or unix:PATH");
        default:
            return fail(kExitNoUnit, "no unit could be opened: " + described(choice),
                        noUnitHint(choice.name, result));
    }
}

bool freshVirtualUnit() {
    return g_freshVirtualUnit;
}

std::string later(const std::string &advice) {
    if (!g_freshVirtualUnit) return advice;
    return std::string(g_choice == "--sim" ? "every rlx420 --sim command"
                                           : "with RLX420_UNIT=sim every command") +
           " starts a fresh virtual unit that forgets this one; for one that lasts across "
           "commands, run rlx420 serve PATH and give each command --unit unix:PATH";
}

}  // namespace rlx::cli
