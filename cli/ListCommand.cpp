// ListCommand.cpp: lists the USB devices that could be the unit and why any was passed over.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Commands.h"
#include "cli/Report.h"
#include "rlx420.h"

namespace rlx::cli {

int listUnits() {
    const char *unit = std::getenv("RLX420_UNIT");
    const int length = IO_ListUsbUnits(nullptr, 0);
    if (length < 0) {
        std::fprintf(stderr,
                     "rlx420: cannot search USB for units (RLX420_UNIT=%s); run with "
                     "RLX420_DEBUG=1 to see why\n",
                     unit != nullptr ? unit : "");
        return kExitFailed;
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // The bus may have changed between the two calls; what fits is what is shown.
    IO_ListUsbUnits(text.data(), static_cast<unsigned int>(text.size()));
    text.resize(std::char_traits<char>::length(text.c_str()));
    if (unit != nullptr && (std::string(unit) == "sim" || std::string(unit).starts_with("unix:")))
        std::printf("RLX420_UNIT=%s: that unit is used, not USB; on USB an open would see:\n",
                    unit);
    if (text.empty()) {
        std::printf("no USB device with the unit's ID (04b4:8613) attached\n");
        return kExitUsage;
    }
    std::fputs(text.c_str(), stdout);
    return text.find(" unit, chosen\n") != std::string::npos ? kExitDone : kExitUsage;
}

}  // namespace rlx::cli
