// Report.cpp: failure lines on standard error.
#include "cli/Report.h"

#include <cstdio>

#include "cli/Progress.h"

namespace rlx::cli {

int fail(int exitCode, const std::string &what, const std::string &tryThis) {
    releaseProgressLine();
    if (tryThis.empty())
        std::fprintf(stderr, "rlx420: %s\n", what.c_str());
    else
        std::fprintf(stderr, "rlx420: %s; %s\n", what.c_str(), tryThis.c_str());
    return exitCode;
}

std::string statusText(int result) {
    char text[32];
    std::snprintf(text, sizeof text, "status %d", result);
    return text;
}

}  // namespace rlx::cli
