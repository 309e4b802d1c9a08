// ListCommand.cpp: lists the USB devices that could be the unit and why any was passed over.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Commands.h"
#include "cli/Report.h"
#include "rlx420.h"

namespace rlx::cli {

int listUnits(const Options &options) {
    // The list judges the devices against the unit RLX420_UNIT names; --unit names it instead.
    // Nothing else runs in the tool yet, so setting the environment here races with nothing.
    if (options.sim)
        setenv("RLX420_UNIT", "sim", 1);
    else if (!options.unit.empty())
        setenv("RLX420_UNIT", options.unit.c_str(), 1);
    const std::string choice = unitChoice(options);
    const int length = IO_ListUsbUnits(nullptr, 0);
    if (length < 0)
        return fail(kExitFailed, "cannot search USB for units (" + choice + ")",
                    "run with RLX420_DEBUG=1 to see why");
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // The bus may have changed between the two calls; what fits is what is shown.
    IO_ListUsbUnits(text.data(), static_cast<unsigned int>(text.size()));
    text.resize(std::char_traits<char>::length(text.c_str()));
    const char *unit = std::getenv("RLX420_UNIT");
    if (unit != nullptr && (std::string(unit) == "sim" || std::string(unit).starts_with("unix:")))
        std::printf("%s is used, not USB; on USB an open would see:\n", choice.c_str());
    if (text.empty()) {
        std::printf("no USB device with the unit's ID (04b4:8613) attached\n");
        return kExitNoUnit;
    }
    std::fputs(text.c_str(), stdout);
    return text.find(" unit, chosen\n") != std::string::npos ? kExitDone : kExitNoUnit;
}

}  // namespace rlx::cli
