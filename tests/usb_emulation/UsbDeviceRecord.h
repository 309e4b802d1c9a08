// UsbDeviceRecord.h: an emulated USB device as umockdev describes one: sysfs attributes, udev
// properties, its device node, and the descriptors libusb reads from sysfs.
#pragma once

#include <string>

#include "EmulatedUsbUnit.h"

namespace rlx::test {

inline constexpr const char *kUsbSysPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
inline constexpr const char *kUsbDevNode = "/dev/bus/usb/001/002";

/// \brief The device at kUsbSysPath with node kUsbDevNode: one configuration, interface 0 with
/// the endpoints of \p options in their order.
std::string usbDeviceRecord(const EmulatedUsbOptions &options);

}  // namespace rlx::test
