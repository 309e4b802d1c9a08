// UnitBackends.h: the one place that knows every kind of unit and which one RLX420_UNIT names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/LibusbLink.h"
#include "platform/UnitLink.h"

namespace rlx {

/// The built-in virtual unit, inside the process.
struct VirtualUnitChoice {};
/// A unit served on a Unix socket.
struct SocketUnitChoice {
    std::string path;
};
/// A value that names no unit.
struct NoUnitChoice {
    std::string given;
};
using UnitChoice =
    std::variant<platform::UsbSelection, VirtualUnitChoice, SocketUnitChoice, NoUnitChoice>;

/// \brief What an RLX420_UNIT value names (unset, empty and "usb": the known USB IDs).
UnitChoice parseUnitChoice(const char *value);

/// \brief The unit RLX420_UNIT names now, opened; nullptr when it cannot be opened (the reason
/// goes to the log).
std::unique_ptr<platform::UnitLink> openConfiguredLink();

/// \brief The unit \p choice names, opened, or why it could not be (a name of no unit: no
/// such unit).
platform::LinkOpening openLink(const UnitChoice &choice);

/// \brief Every USB device an open of \p choice would consider, with its verdict; a choice of
/// another kind of unit judges as "usb" does. nullopt when \p choice names no unit or USB
/// cannot be searched.
std::optional<std::vector<platform::UsbCandidate>> listUsbUnits(const UnitChoice &choice);

/// \brief "libusb:BBB:DDD", the name that opens the device at \p address.
std::string usbAddressName(const platform::UsbAddress &address);

/// \brief One line per candidate ("libusb:BBB:DDD VVVV:PPPP unit, chosen", "... unit",
/// "... passed over: why"), each ending in a newline.
std::string describeUsbUnits(const std::vector<platform::UsbCandidate> &candidates);

}  // namespace rlx
