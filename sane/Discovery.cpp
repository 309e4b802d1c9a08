// Discovery.cpp: finding units without opening them, so listing never disturbs a scan.
#include "sane/Discovery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rlx420.h"
#include "sane/Debug.h"

namespace rlx::sane {

namespace {
/// The library's records of the USB devices with the unit's ID; none when USB cannot be
/// searched.
std::vector<RLX420UsbUnit> usbRecords() {
    std::vector<RLX420UsbUnit> records(8);
    // A device plugged in between two calls makes the list longer: asked again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        records[0].size = sizeof(RLX420UsbUnit);
        const int count =
            IO_ListUnits(nullptr, records.data(), static_cast<unsigned>(records.size()));
        if (count < 0) {
            debug(kDebugInfo, "USB not searched: %s", IO_ResultName(count));
            return {};
        }
        const bool fitted = static_cast<std::size_t>(count) <= records.size();
        records.resize(static_cast<std::size_t>(count));
        if (fitted || count == 0) return records;
    }
    return {};
}
}  // namespace

std::vector<std::string> usbUnitsIn(const std::vector<RLX420UsbUnit> &records) {
    std::vector<std::string> names;
    for (const RLX420UsbUnit &record : records) {
        // The address is the library's, zero-terminated within its array.
        const std::string address(record.address, strnlen(record.address, sizeof record.address));
        if (record.passedOver == RLX420_PASSED_OVER_NONE) {
            debug(kDebugInfo, "USB unit %04x:%04x at %s", record.vendor, record.product,
                  address.c_str());
            names.push_back(address);
        } else {
            debug(kDebugInfo, "not offered: %s (%s)", address.c_str(),
                  IO_PassedOverText(record.passedOver));
        }
    }
    return names;
}

std::vector<std::string> discoverUnits(const Config &config) {
    std::vector<std::string> names = usbUnitsIn(usbRecords());
    for (const std::string &link : config.linkUnits) names.push_back(link);
    if (config.virtualUnit) names.emplace_back("sim");
    if (const char *env = std::getenv("RLX420_UNIT");
        env != nullptr && env[0] != '\0' && std::string(env) != "usb")
        names.emplace_back(env);
    // A unit named twice (configured and in the environment) is listed once, where it came first.
    std::vector<std::string> unique;
    for (auto &name : names)
        if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(name);
    return unique;
}

}  // namespace rlx::sane
