// Discovery.cpp: finding units without opening them, so listing never disturbs a scan.
#include "sane/Discovery.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "rlx420.h"
#include "sane/Debug.h"

namespace rlx::sane {

namespace {
/// The library's listing of USB devices with the unit's ID; empty when USB cannot be searched.
std::string usbListing() {
    const int length = IO_ListUsbUnits(nullptr, 0);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // A device plugged in between the two calls makes the text longer: it is then cut, and the
    // cut line is judged like any other (a cut verdict reads neither "unit" nor whole).
    const int written = IO_ListUsbUnits(text.data(), static_cast<unsigned>(text.size()));
    if (written < 0) return {};
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(written), text.size() - 1));
    return text;
}
}  // namespace

std::vector<std::string> usbUnitsInList(const std::string &listing) {
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, id, verdict;
        words >> name >> id >> verdict;
        // "unit" or "unit, chosen"; "passed over: WHY" is another device with the same ID.
        if (name.rfind("libusb:", 0) == 0 && (verdict == "unit" || verdict == "unit,")) {
            debug(kDebugInfo, "USB unit %s at %s", id.c_str(), name.c_str());
            names.push_back(name);
        } else if (!line.empty()) {
            debug(kDebugInfo, "not offered: %s", line.c_str());
        }
    }
    return names;
}

std::vector<std::string> discoverUnits(const Config &config) {
    std::vector<std::string> names = usbUnitsInList(usbListing());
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
