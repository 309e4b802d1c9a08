// Discovery.h: the units the backend offers: attached USB units, served units, the virtual one.
#pragma once

#include <string>
#include <vector>

#include "sane/Config.h"

namespace rlx::sane {

/// \brief The USB units in the text of IO_ListUsbUnits(): the names ("libusb:BBB:DDD") of the
/// lines the library judges to be a unit, in its order; devices it passes over are left out.
std::vector<std::string> usbUnitsInList(const std::string &listing);

/// \brief Unit names as the library takes them ("libusb:BBB:DDD", "sim", "unix:PATH"); SANE
/// frontends see them behind "rlx420:". The attached USB units the library would open come
/// first, then the configured served units and the virtual unit, then RLX420_UNIT when it names
/// a unit.
std::vector<std::string> discoverUnits(const Config &config);

}  // namespace rlx::sane
