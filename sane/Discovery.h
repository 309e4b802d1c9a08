// Discovery.h: the units the backend offers: attached USB units, served units, the virtual one.
#pragma once

#include <string>
#include <vector>

#include "sane/Config.h"

namespace rlx::sane {

/// \brief Unit names as the library's RLX420_UNIT takes them ("libusb:BBB:DDD", "sim",
/// "unix:PATH"); SANE frontends see them behind "rlx420:". USB units are found in sysfs
/// (\p sysfsUsbDir), the configured served units and the virtual unit follow; RLX420_UNIT, when
/// it names a unit, is listed too.
std::vector<std::string> discoverUnits(const Config &config,
                                       const std::string &sysfsUsbDir = "/sys/bus/usb/devices");

}  // namespace rlx::sane
