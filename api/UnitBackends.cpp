// UnitBackends.cpp: a unit's name turned into an opened backend (USB, socket, virtual unit).
#include "api/UnitBackends.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/Numbers.h"
#include "platform/Log.h"
#include "platform/SocketLink.h"
#include "sim/InProcessLink.h"

namespace rlx {

namespace {
/// "A:B" as two numbers of type T written as \p form says, or nothing.
template <typename T>
std::optional<std::pair<T, T>> parsePair(std::string_view text, NumberForm form) {
    // The split is at the first colon, so "001:002" gives "001" and "002", and a further colon
    // stays in the second part for parseNumber to judge.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto first = parseNumber<T>(text.substr(0, colon), form);
    const auto second = parseNumber<T>(text.substr(colon + 1), form);
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}
}  // namespace

UnitChoice parseUnitChoice(const char *value) {
    // A null value, which getenv returns for an unset variable, becomes empty text here because a
    // string_view must not be built from a null pointer.
    const std::string_view unit = value != nullptr ? value : "";
    if (unit.empty() || unit == "usb") return platform::UsbSelection{};
    if (unit == "sim") return VirtualUnitChoice{};
    // The length test keeps a bare "unix:" from becoming a socket with an empty path; it ends as
    // NoUnitChoice instead.
    if (unit.starts_with("unix:") && unit.size() > 5)
        return SocketUnitChoice{std::string(unit.substr(5))};
    if (unit.starts_with("usb:")) {
        // When the pair does not parse, control falls through to NoUnitChoice, so a mistyped ID
        // never widens into the default USB selection.
        if (const auto ids = parsePair<std::uint16_t>(unit.substr(4), {16, 4}))
            return platform::UsbSelection{platform::UsbId{ids->first, ids->second}, std::nullopt};
    }
    // Bus and device numbers as SANE writes them ("libusb:001:002"), in decimal.
    if (unit.starts_with("libusb:")) {
        if (const auto where = parsePair<std::uint8_t>(unit.substr(7), {10, 3}))
            return platform::UsbSelection{std::nullopt,
                                          platform::UsbAddress{where->first, where->second}};
    }
    // The text is copied because the view points into the caller's buffer, which for an
    // environment value may change later.
    return NoUnitChoice{std::string(unit)};
}

std::unique_ptr<platform::UnitLink> openConfiguredLink() {
    // The environment is read on each call, so a changed value counts from the next open. Only the
    // link is kept; the failure reason is dropped.
    return openLink(parseUnitChoice(std::getenv("RLX420_UNIT"))).link;
}

platform::LinkOpening openLink(const UnitChoice &choice) {
    if (const auto *usb = std::get_if<platform::UsbSelection>(&choice))
        return platform::openLibusbLink(*usb);
    if (std::holds_alternative<VirtualUnitChoice>(choice)) {
        auto link = sim::openInProcessLink();
        if (!link) return platform::openingFailed(platform::OpenFailure::Io);
        // Io accompanies a non-null link here, so success shows in the link and not in the failure
        // value.
        return {std::move(link), platform::OpenFailure::Io};
    }
    if (const auto *socket = std::get_if<SocketUnitChoice>(&choice))
        return platform::connectSocketLink(socket->path);
    // Only NoUnitChoice is left at this point. A new alternative in UnitChoice needs its own
    // branch above, or std::get below throws.
    log::debug(
        log::Category::Usb,
        "RLX420_UNIT='%s' names no unit (usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim, unix:PATH)",
        std::get<NoUnitChoice>(choice).given.c_str());
    return platform::openingFailed(platform::OpenFailure::NoSuchUnit);
}

std::optional<std::vector<platform::UsbCandidate>> listUsbUnits(const UnitChoice &choice) {
    if (std::holds_alternative<NoUnitChoice>(choice)) return std::nullopt;
    const auto *named = std::get_if<platform::UsbSelection>(&choice);
    // For the virtual unit or a socket, the default selection stands in, the same one
    // parseUnitChoice returns for "usb".
    return platform::surveyUsbUnits(named != nullptr ? *named : platform::UsbSelection{});
}

std::string usbAddressName(const platform::UsbAddress &address) {
    // With three-digit numbers the name takes 14 characters and its terminator, within the 20
    // bytes. Bus 1, device 2 gives "libusb:001:002", which parseUnitChoice reads back.
    char name[20];
    std::snprintf(name, sizeof name, "libusb:%03u:%03u", address.bus, address.device);
    return name;
}

std::string describeUsbUnits(const std::vector<platform::UsbCandidate> &candidates) {
    std::string text;
    for (const platform::UsbCandidate &c : candidates) {
        char id[16];
        std::snprintf(id, sizeof id, " %04x:%04x ", c.id.vendor, c.id.product);
        text += usbAddressName(c.address) + id;
        // The reason for passing over is tested first, so such a candidate is never printed as
        // chosen.
        if (c.passedOver != platform::PassedOver::None)
            text += std::string("passed over: ") + platform::passedOverText(c.passedOver);
        else
            text += c.chosen ? "unit, chosen" : "unit";
        text += '\n';
    }
    return text;
}

}  // namespace rlx
