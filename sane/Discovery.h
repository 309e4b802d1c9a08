// Discovery.h: the units the backend offers: attached USB units, served units, the virtual one.
#pragma once

#include <string>
#include <vector>

#include "rlx420.h"
#include "sane/Config.h"

namespace rlx::sane {

/// \brief The USB units among IO_ListUnits()' records: the names ("libusb:BBB:DDD") of the
/// devices the library judges to be a unit, in its order; devices it passes over are left out.
std::vector<std::string> usbUnitsIn(const std::vector<RLX420UsbUnit> &records);

/// \brief Unit names as the library takes them ("libusb:BBB:DDD", "sim", "unix:PATH"); SANE
/// frontends see them behind "rlx420:". The attached USB units the library would open come
/// first, then the configured served units and the virtual unit, then RLX420_UNIT when it names
/// a unit.
std::vector<std::string> discoverUnits(const Config &config);

}  // namespace rlx::sane
