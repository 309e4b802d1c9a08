// ListCommand.cpp: lists the USB devices that could be the unit and why any was passed over.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Report.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
/// The library's records of the devices an open of \p name would consider; false when USB
/// cannot be searched or \p name names no unit (\p result says which).
bool listRecords(const char *name, std::vector<RLX420UsbUnit> &records, int &result) {
    records.assign(8, RLX420UsbUnit{});
    // A device plugged in between two calls makes the list longer: asked again, with room.
    for (int attempt = 0; attempt < 4; ++attempt) {
        records[0].size = sizeof(RLX420UsbUnit);
        result = IO_ListUnits(name, records.data(), static_cast<unsigned int>(records.size()));
        if (result < 0) return false;
        const bool fitted = static_cast<std::size_t>(result) <= records.size();
        records.resize(static_cast<std::size_t>(result));
        if (fitted || result == 0) return true;
    }
    records.clear();
    return true;
}
}  // namespace

int listUnits(const Options &options) {
    // The list judges the devices against the unit named (--sim, --unit, else RLX420_UNIT).
    const char *name = options.sim ? "sim" : !options.unit.empty() ? options.unit.c_str() : nullptr;
    const std::string choice = unitChoice(options);
    std::vector<RLX420UsbUnit> records;
    int result = RLX420_OK;
    if (!listRecords(name, records, result)) {
        if (result == RLX420_E_INVALID)
            return fail(kExitUsage, choice + " names no unit",
                        "name one as usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim or unix:PATH");
        return fail(kExitFailed, "cannot search USB for units (" + choice + ")",
                    "run with RLX420_DEBUG=1 to see why");
    }
    const char *environment = std::getenv("RLX420_UNIT");
    const std::string used = name != nullptr ? name : environment != nullptr ? environment : "";
    if (used == "sim" || used.starts_with("unix:"))
        std::printf("%s is used, not USB; on USB an open would see:\n", choice.c_str());
    if (records.empty()) {
        std::printf("no USB device with the unit's ID (04b4:8613) attached\n");
        return kExitNoUnit;
    }
    bool chosen = false;
    for (const RLX420UsbUnit &record : records) {
        const std::string address(record.address, strnlen(record.address, sizeof record.address));
        std::printf("%s %04x:%04x ", address.c_str(), record.vendor, record.product);
        if (record.passedOver != RLX420_PASSED_OVER_NONE)
            std::printf("passed over: %s\n", IO_PassedOverText(record.passedOver));
        else
            std::printf("unit%s\n", record.chosen != 0 ? ", chosen" : "");
        chosen = chosen || record.chosen != 0;
    }
    return chosen ? kExitDone : kExitNoUnit;
}

}  // namespace rlx::cli
