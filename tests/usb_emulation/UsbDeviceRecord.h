// UsbDeviceRecord.h: an emulated USB device as umockdev describes one: sysfs attributes, udev
// properties, its device node, and the descriptors libusb reads from sysfs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EmulatedUsbUnit.h"

namespace rlx::test {

/// \brief What a device on the emulated bus looks like from the host.
struct UsbDeviceLook {
    std::uint8_t bus;
    std::uint8_t address;
    std::uint16_t vendor;
    std::uint16_t product;
    std::vector<UsbEndpoint> endpoints;
};

/// The device's sysfs path (below /sys) and its node ("/dev/bus/usb/BBB/DDD").
std::string usbSysPath(const UsbDeviceLook &look);
std::string usbDevNode(const UsbDeviceLook &look);

/// \brief The device at usbSysPath() with node usbDevNode(): one configuration, interface 0 with
/// the endpoints of \p look in their order.
std::string usbDeviceRecord(const UsbDeviceLook &look);

}  // namespace rlx::test
