// Log.cpp: category-prefixed diagnostics on standard error, enabled by RLX420_DEBUG.
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rlx::log {

namespace {
const char *categoryName(Category category) {
    switch (category) {
        case Category::Usb: return "usb";
        case Category::Link: return "link";
        case Category::Device: return "device";
        case Category::Scan: return "scan";
        case Category::Calib: return "calib";
        case Category::Rfid: return "rfid";
        case Category::Imaging: return "imaging";
        case Category::Sim: return "sim";
        case Category::Api: return "api";
        case Category::Platform: return "platform";
    }
    return "?";
}
}  // namespace

bool enabled() {
    // Read every time: hosts and tests may switch it on after load.
    const char *value = std::getenv("RLX420_DEBUG");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void write(Category category, const char *format, ...) {
    if (!enabled()) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "rlx420 %s: %s\n", categoryName(category), line);
}

}  // namespace rlx::log
