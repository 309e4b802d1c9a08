// UnitBackends.cpp: turns RLX420_UNIT into an opened backend (USB, unit link socket, virtual unit);
// on Windows, USB is the EZ-USB driver and a served unit is reached over TCP.
#include "api/UnitBackends.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#ifdef _WIN32
#include "platform/EzUsbDriver.h"
#endif
#include "platform/Log.h"
#include "platform/SocketLink.h"
#include "sim/InProcessLink.h"

namespace rlx {

namespace {
#ifndef _WIN32
/// A number of 1 to \p maxDigits digits in \p base, at most \p maxValue.
std::optional<unsigned> parseNumber(std::string_view text, unsigned base, std::size_t maxDigits,
                                    unsigned maxValue) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
    }
    if (value > maxValue) return std::nullopt;
    return value;
}

/// "A:B" as two numbers, or nothing.
std::optional<std::pair<unsigned, unsigned>> parsePair(std::string_view text, unsigned base,
                                                       std::size_t maxDigits, unsigned maxValue) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto first = parseNumber(text.substr(0, colon), base, maxDigits, maxValue);
    const auto second = parseNumber(text.substr(colon + 1), base, maxDigits, maxValue);
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}
#endif
}  // namespace

UnitChoice parseUnitChoice(const char *value) {
    const std::string_view unit = value != nullptr ? value : "";
    if (unit.empty() || unit == "usb") return platform::UsbSelection{};
    if (unit == "sim") return VirtualUnitChoice{};
#ifdef _WIN32
    // The unit's driver has no IDs to choose by, and Wine has no Unix sockets.
    if (unit.starts_with("tcp:")) return SocketUnitChoice{std::string(unit.substr(4))};
    return NoUnitChoice{std::string(unit)};
#else
    if (unit.starts_with("unix:")) return SocketUnitChoice{std::string(unit.substr(5))};
    if (unit.starts_with("usb:")) {
        if (const auto ids = parsePair(unit.substr(4), 16, 4, 0xFFFF))
            return platform::UsbSelection{platform::UsbId{static_cast<std::uint16_t>(ids->first),
                                                          static_cast<std::uint16_t>(ids->second)},
                                          std::nullopt};
    }
    // Bus and device numbers as SANE writes them ("libusb:001:002"), in decimal.
    if (unit.starts_with("libusb:")) {
        if (const auto where = parsePair(unit.substr(7), 10, 3, 255))
            return platform::UsbSelection{
                std::nullopt, platform::UsbAddress{static_cast<std::uint8_t>(where->first),
                                                   static_cast<std::uint8_t>(where->second)}};
    }
    return NoUnitChoice{std::string(unit)};
#endif
}

std::unique_ptr<platform::UnitLink> openConfiguredLink() {
    return openLink(parseUnitChoice(std::getenv("RLX420_UNIT")));
}

std::unique_ptr<platform::UnitLink> openLink(const UnitChoice &choice) {
#ifdef _WIN32
    if (std::holds_alternative<platform::UsbSelection>(choice))
        return platform::openEzUsbDriverLink();
#else
    if (const auto *usb = std::get_if<platform::UsbSelection>(&choice))
        return platform::openLibusbLink(*usb);
#endif
    if (std::holds_alternative<VirtualUnitChoice>(choice)) return sim::openInProcessLink();
    if (const auto *socket = std::get_if<SocketUnitChoice>(&choice))
        return platform::connectSocketLink(socket->path);
#ifdef _WIN32
    log::debug(log::Category::Usb, "RLX420_UNIT='%s' names no unit (usb, sim, tcp:HOST:PORT)",
               std::get<NoUnitChoice>(choice).given.c_str());
#else
    log::debug(
        log::Category::Usb,
        "RLX420_UNIT='%s' names no unit (usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim, unix:PATH)",
        std::get<NoUnitChoice>(choice).given.c_str());
#endif
    return nullptr;
}

std::optional<std::string> describeUsbUnits() {
#ifdef _WIN32
    // The driver offers one device and nothing to survey.
    return std::nullopt;
#else
    const UnitChoice choice = parseUnitChoice(std::getenv("RLX420_UNIT"));
    if (std::holds_alternative<NoUnitChoice>(choice)) return std::nullopt;
    const auto *named = std::get_if<platform::UsbSelection>(&choice);
    const auto candidates =
        platform::surveyUsbUnits(named != nullptr ? *named : platform::UsbSelection{});
    if (!candidates) return std::nullopt;
    std::string text;
    for (const platform::UsbCandidate &c : *candidates) {
        char head[64];
        std::snprintf(head, sizeof head, "libusb:%03u:%03u %04x:%04x ", c.address.bus,
                      c.address.device, c.id.vendor, c.id.product);
        text += head;
        if (!c.passedOver.empty())
            text += "passed over: " + c.passedOver;
        else
            text += c.chosen ? "unit, chosen" : "unit";
        text += '\n';
    }
    return text;
#endif
}

}  // namespace rlx
