// Debug.cpp: levelled diagnostics, as other backends print them under SANE_DEBUG_<NAME>.
#include "sane/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/Numbers.h"

namespace rlx::sane {

namespace {
int g_level = 0;
}

void initDebug() {
    const char *value = std::getenv("SANE_DEBUG_RLX420");
    g_level = value != nullptr ? parseNumber<int>(value).value_or(0) : 0;
}

void debug(int level, const char *format, ...) {
    if (level > g_level) return;
    // One formatted line in one write, so lines of concurrent processes (saned) do not mix.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[rlx420] %s\n", line);
}

}  // namespace rlx::sane
