// EzUsbDriver.h: a unit through the EZ-USB generic kernel driver (Windows).
#pragma once

#include <memory>

#include "platform/UnitLink.h"

namespace rlx::platform {

/// The driver's first device.
inline constexpr const char *kEzUsbDevicePath = "\\\\.\\EZUSB-0";
/// The driver's bulk-transfer request (device type 0x22, function 0x813, direct output buffer),
/// for both directions; a 4-byte input buffer names the pipe.
inline constexpr unsigned long kEzUsbBulkTransfer = 0x22204E;

/// \brief Opens \p devicePath twice (a read handle, then 50 ms later a write handle), as the
/// driver is used: write access, write sharing, a synchronous handle. nullptr when either open
/// fails, with why (the log says more).
LinkOpening openEzUsbDriverLink(const char *devicePath = kEzUsbDevicePath);

}  // namespace rlx::platform
