// LibusbLink.h: a unit on USB through libusb-1.0: which devices are units, and opening one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

/// \brief Why a device with the unit's ID is not taken for the unit.
enum class PassedOver {
    None,           ///< it is a unit
    Configuration,  ///< its configuration descriptor cannot be read
    NoInterface,    ///< it has no interface 0
    Endpoints,      ///< its endpoints are not the unit's
    NotNamed,       ///< the selection names another device
};

/// \brief A short sentence for \p reason, for the log and for listings.
const char *passedOverText(PassedOver reason);

/// \brief One device a USB open considered, judged from its descriptors alone.
struct UsbCandidate {
    UsbAddress address;
    UsbId id;
    /// None for a unit; otherwise why the device was passed over.
    PassedOver passedOver = PassedOver::None;
    /// The unit an open takes: the first unit by bus and device number.
    bool chosen = false;
};

/// \brief Every attached device that has a known unit ID or that \p selection names, in bus and
/// device order, with its verdict. Nothing is opened, claimed or detached. nullopt when USB
/// cannot be searched.
std::optional<std::vector<UsbCandidate>> surveyUsbUnits(const UsbSelection &selection);

/// \brief Opens the chosen unit of surveyUsbUnits(): claims interface 0 (detaching a kernel
/// driver only from it) and numbers its endpoints: the first is bulk OUT (pipe 0), the third
/// bulk IN (pipe 2). Without a link, why: no unit, a device not laid out as the unit, access
/// refused, held by another program, or another failure; the log says more.
LinkOpening openLibusbLink(const UsbSelection &selection);

}  // namespace rlx::platform
