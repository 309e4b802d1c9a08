// OpenFailure.cpp: the table of diagnostic phrases that tell why an open failed.
#include "sane/OpenFailure.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "rlx420.h"

namespace rlx::sane {

namespace {
struct Cause {
    const char *phrase;  ///< found anywhere in a diagnostic, without regard to case
    SANE_Status status;
};

// The phrases are the library's (USB, the unit link) and the system's error texts it quotes.
constexpr Cause kCauses[] = {
    {"permission denied", SANE_STATUS_ACCESS_DENIED},
    {"LIBUSB_ERROR_ACCESS", SANE_STATUS_ACCESS_DENIED},
    {"operation not permitted", SANE_STATUS_ACCESS_DENIED},
    {"is busy", SANE_STATUS_DEVICE_BUSY},
    {"LIBUSB_ERROR_BUSY", SANE_STATUS_DEVICE_BUSY},
    {"device or resource busy", SANE_STATUS_DEVICE_BUSY},
    {"no such file or directory", SANE_STATUS_INVAL},
    {"not a socket", SANE_STATUS_INVAL},
    {"bad socket path", SANE_STATUS_INVAL},
    {"names no unit", SANE_STATUS_INVAL},
    {"no unit at", SANE_STATUS_INVAL},
    {"no usb device", SANE_STATUS_INVAL},
    {"no RLX-420TW attached", SANE_STATUS_INVAL},
    {"LIBUSB_ERROR_NO_DEVICE", SANE_STATUS_INVAL},
    {"LIBUSB_ERROR_NOT_FOUND", SANE_STATUS_INVAL},
};

int rank(SANE_Status status) {
    switch (status) {
        case SANE_STATUS_ACCESS_DENIED:
            return 3;
        case SANE_STATUS_DEVICE_BUSY:
            return 2;
        case SANE_STATUS_INVAL:
            return 1;
        default:
            return 0;
    }
}

bool containsIgnoringCase(std::string_view text, std::string_view phrase) {
    return std::search(text.begin(), text.end(), phrase.begin(), phrase.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

/// Where diagnostics go while a capture lives. The library calls its handler outside its own
/// lock, so a virtual unit's server thread may still deliver one after the handler was taken
/// away: the collector therefore lives as long as the process and simply stops collecting.
struct Collector {
    std::mutex mutex;
    bool collecting = false;
    bool echo = false;
    std::vector<std::string> texts;
};

Collector &collector() {
    static Collector *const instance = new Collector;
    return *instance;
}

void receive(int severity, const char *category, const char *text, void *) noexcept {
    if (text == nullptr) return;
    Collector &c = collector();
    // Nothing may be thrown back into the library; a diagnostic lost to a full memory only
    // makes the open's status less precise.
    try {
        std::lock_guard lock(c.mutex);
        if (!c.collecting) return;
        if (c.echo) {
            const char *level = severity == RLX420_LOG_ERROR     ? " error"
                                : severity == RLX420_LOG_WARNING ? " warning"
                                                                 : "";
            std::fprintf(stderr, "rlx420 %s%s: %s\n", category != nullptr ? category : "", level,
                         text);
        }
        c.texts.emplace_back(text);
    } catch (...) {
    }
}

/// RLX420_DEBUG as the library reads it: set, and not "0", shows diagnostics.
bool debugRequested() {
    const char *value = std::getenv("RLX420_DEBUG");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}
}  // namespace

SANE_Status openFailureStatus(const std::vector<std::string> &texts) {
    SANE_Status found = SANE_STATUS_IO_ERROR;
    for (const std::string &text : texts) {
        // Another device passed over says nothing about the one asked for.
        if (containsIgnoringCase(text, "passed over")) continue;
        for (const Cause &cause : kCauses)
            if (containsIgnoringCase(text, cause.phrase) && rank(cause.status) > rank(found))
                found = cause.status;
    }
    return found;
}

DiagnosticsCapture::DiagnosticsCapture() {
    Collector &c = collector();
    {
        std::lock_guard lock(c.mutex);
        c.collecting = true;
        c.echo = debugRequested();
        c.texts.clear();
    }
    IO_SetLogHandler(&receive, nullptr);
}

DiagnosticsCapture::~DiagnosticsCapture() {
    IO_SetLogHandler(nullptr, nullptr);
    Collector &c = collector();
    std::lock_guard lock(c.mutex);
    c.collecting = false;
}

std::vector<std::string> DiagnosticsCapture::texts() const {
    Collector &c = collector();
    std::lock_guard lock(c.mutex);
    return c.texts;
}

}  // namespace rlx::sane
