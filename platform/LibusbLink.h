// LibusbLink.h: a unit on USB through libusb-1.0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/UnitLink.h"

namespace rlx::platform {

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};

/// The EZ-USB default the unit enumerates with.
inline constexpr UsbId kKnownUnitIds[] = {{0x04b4, 0x8613}};

/// \brief Opens the first attached device with \p id (or one of the known IDs when empty),
/// claims interface 0 and checks its endpoints: the first must be bulk OUT (pipe 0), the
/// third bulk IN (pipe 2). nullptr when that fails; the reason goes to the log.
std::unique_ptr<UnitLink> openLibusbLink(std::optional<UsbId> id);

}  // namespace rlx::platform
