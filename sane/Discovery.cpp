// Discovery.cpp: finding units without opening them, so listing never disturbs a scan.
#include "sane/Discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sane/Debug.h"

namespace rlx::sane {

namespace {
/// One line of a sysfs attribute file, as a number in \p base; -1 when absent.
long sysfsNumber(const std::filesystem::path &file, int base) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return -1;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, base);
    return end != nullptr && *end == '\0' ? value : -1;
}

std::vector<std::string> usbUnits(const Config &config, const std::string &sysfsUsbDir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(sysfsUsbDir, error)) {
        const auto &dir = entry.path();
        const long vendor = sysfsNumber(dir / "idVendor", 16);
        const long product = sysfsNumber(dir / "idProduct", 16);
        const bool known = std::any_of(config.usbIds.begin(), config.usbIds.end(), [&](UsbId id) {
            return id.vendor == vendor && id.product == product;
        });
        if (!known) continue;
        const long bus = sysfsNumber(dir / "busnum", 10);
        const long device = sysfsNumber(dir / "devnum", 10);
        if (bus < 0 || device < 0 || bus > 999 || device > 999) continue;
        char name[32];
        std::snprintf(name, sizeof name, "libusb:%03ld:%03ld", bus, device);
        debug(kDebugInfo, "USB unit %04lx:%04lx at %s", vendor, product, name);
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

std::vector<std::string> discoverUnits(const Config &config, const std::string &sysfsUsbDir) {
    std::vector<std::string> names = usbUnits(config, sysfsUsbDir);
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
