// LibusbLink.h: a unit on USB through libusb-1.0: which devices are units, and opening one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UnitLink.h"

namespace rlx::platform {

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};

/// Where a device sits: its bus and device number.
struct UsbAddress {
    std::uint8_t bus;
    std::uint8_t device;
    bool operator==(const UsbAddress &) const = default;
};

/// The EZ-USB default the unit enumerates with.
inline constexpr UsbId kKnownUnitIds[] = {{0x04b4, 0x8613}};

/// \brief Which USB devices may be the unit: those with \p id (none: one of the known IDs), or,
/// with \p address, that one device whatever its ID.
struct UsbSelection {
    std::optional<UsbId> id;
    std::optional<UsbAddress> address;
};

/// \brief One device a USB open considered, judged from its descriptors alone.
struct UsbCandidate {
    UsbAddress address;
    UsbId id;
    /// Empty for a unit; otherwise why the device was passed over.
    std::string passedOver;
    /// The unit an open takes: the first unit by bus and device number.
    bool chosen = false;
};

/// \brief Every attached device that has a known unit ID or that \p selection names, in bus and
/// device order, with its verdict. Nothing is opened, claimed or detached. nullopt when USB
/// cannot be searched.
std::optional<std::vector<UsbCandidate>> surveyUsbUnits(const UsbSelection &selection);

/// \brief Opens the chosen unit of surveyUsbUnits(): claims interface 0 (detaching a kernel
/// driver only from it) and numbers its endpoints: the first is bulk OUT (pipe 0), the third
/// bulk IN (pipe 2). nullptr when there is none or it cannot be opened; the reason goes to the log.
std::unique_ptr<UnitLink> openLibusbLink(const UsbSelection &selection);

}  // namespace rlx::platform
