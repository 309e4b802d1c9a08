// LinkFactory.cpp: turns RLX420_UNIT into an opened backend (USB, unit link socket, virtual unit).
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/LibusbLink.h"
#include "platform/Log.h"
#include "platform/SocketLink.h"
#include "sim/InProcessLink.h"
#include "usb/CEzUsbPort.h"

namespace rlx {

namespace {
// Takes one to four hex digits in either case, without a prefix: "1aF" gives 0x01af, while "0x1a"
// stops at the 'x' and yields nullopt.
std::optional<std::uint16_t> parseHex16(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Cannot overflow, because the length check allows four digits at most: "ffff" ends as
        // 0xfff * 16 + 15 = 65535.
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}
}  // namespace

std::unique_ptr<platform::UnitLink> openConfiguredLink() {
    const char *raw = std::getenv("RLX420_UNIT");
    const std::string_view unit = raw != nullptr ? raw : "";
    // An unset variable reads as empty here, so both cases behave like "usb" and pass no
    // particular id pair.
    if (unit.empty() || unit == "usb") return platform::openLibusbLink(std::nullopt);
    if (unit == "sim") return sim::openInProcessLink();
    if (unit.starts_with("unix:")) return platform::connectSocketLink(std::string(unit.substr(5)));
    if (unit.starts_with("usb:")) {
        const std::string_view ids = unit.substr(4);
        // Splits at the first colon; a second one stays in the product half, where parseHex16
        // rejects it. Malformed ids fall through to the log line and nullptr instead of opening
        // some other USB unit.
        const auto colon = ids.find(':');
        if (colon != std::string_view::npos) {
            const auto vendor = parseHex16(ids.substr(0, colon));
            const auto product = parseHex16(ids.substr(colon + 1));
            if (vendor && product) return platform::openLibusbLink(platform::UsbId{*vendor, *product});
        }
    }
    log::write(log::Category::Usb, "RLX420_UNIT='%s' names no unit (usb, usb:VVVV:PPPP, sim, unix:PATH)",
               std::string(unit).c_str());
    return nullptr;
}

}  // namespace rlx
