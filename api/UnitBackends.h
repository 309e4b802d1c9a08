// UnitBackends.h: the one place that knows every kind of unit and which one RLX420_UNIT names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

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

/// \brief The unit \p choice names, opened; nullptr when it cannot be opened.
std::unique_ptr<platform::UnitLink> openLink(const UnitChoice &choice);

/// \brief One line per USB device an open under RLX420_UNIT would consider ("libusb:BBB:DDD
/// VVVV:PPPP unit, chosen", "... unit", "... passed over: why"); a value that names another kind
/// of unit judges as "usb" does. nullopt when RLX420_UNIT names no unit or USB cannot be searched.
std::optional<std::string> describeUsbUnits();

}  // namespace rlx
