// Report.cpp: failure lines on standard error and the exit status of each session result.
#include "cli/Report.h"

#include <cstdio>

#include "cli/Progress.h"
#include "rlx420.h"

namespace rlx::cli {

// An open progress bar line is ended first, so the message starts on its own line. Handing the
// exit code back lets callers report and return in one statement.
int fail(int exitCode, const std::string &what, const std::string &tryThis) {
    releaseProgressLine();
    if (tryThis.empty())
        std::fprintf(stderr, "rlx420: %s\n", what.c_str());
    else
        std::fprintf(stderr, "rlx420: %s; %s\n", what.c_str(), tryThis.c_str());
    return exitCode;
}

std::string statusText(int result) {
    // The longest 32-bit result, "status -2147483648", takes 19 bytes with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "status %d", result);
    return text;
}

std::string sessionText(int result) {
    std::string text = IO_ResultText(result);
    // The device error is fetched now, not carried in the result, so call this before another unit
    // command can change it.
    if (result == RLX420_E_UNIT) text += " (" + statusText(IO_GetDeviceError()) + ")";
    return text;
}

int exitFor(int result) {
    switch (result) {
        case RLX420_OK:
            return kExitDone;
        case RLX420_E_NO_UNIT:
        case RLX420_E_ACCESS:
        case RLX420_E_BUSY:
        case RLX420_E_LAYOUT:
        case RLX420_E_IO:
        case RLX420_E_NOT_OPEN:
            return kExitNoUnit;
        case RLX420_E_NO_CARD:
        case RLX420_E_NOT_TAKEN:
        case RLX420_E_NO_CARD_FOUND:
            return kExitNoCard;
        case RLX420_E_CANCELLED:
            return kExitInterrupted;
        case RLX420_E_INVALID:
            return kExitUsage;
        // Results not listed above, such as RLX420_E_JAMMED or RLX420_E_CALIBRATION, end as a
        // plain failure, and so does a code added later.
        default:
            return kExitFailed;
    }
}

}  // namespace rlx::cli
