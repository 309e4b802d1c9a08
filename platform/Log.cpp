// Log.cpp: diagnostics filtered by RLX420_DEBUG, delivered to the host's handler or stderr.
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rlx::log {

namespace {
// The virtual unit's server threads log too, so the handler is swapped under a lock.
std::mutex g_mutex;
Handler g_handler = nullptr;
void *g_user = nullptr;

struct LevelName {
    const char *name;
    Severity severity;
};
constexpr LevelName kLevelNames[] = {
    {"error", Severity::Error},
    {"warning", Severity::Warning},
    {"info", Severity::Info},
    {"debug", Severity::Debug},
};

const char *severityLabel(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return " error";
        case Severity::Warning:
            return " warning";
        case Severity::Info:
        case Severity::Debug:
            return "";
    }
    return "";
}

bool equalIgnoringCase(const char *a, const char *b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

/// RLX420_DEBUG as a threshold: -1 unset or empty, 0 silent, else a Severity value.
int environmentThreshold() {
    // Read every time: hosts and tests may set it after load.
    const char *value = std::getenv("RLX420_DEBUG");
    if (value == nullptr || value[0] == '\0') return -1;
    if (std::strcmp(value, "0") == 0) return 0;
    for (const LevelName &level : kLevelNames)
        if (equalIgnoringCase(value, level.name)) return static_cast<int>(level.severity);
    // "1", like any other setting, has always meant everything: keep it so.
    return static_cast<int>(Severity::Debug);
}

/// 0 when nothing is delivered, else the least severe Severity value that is.
int threshold(Handler handler) {
    const int environment = environmentThreshold();
    if (environment >= 0) return environment;
    // A host that installs a handler asked for the diagnostics; it filters by severity itself.
    return handler != nullptr ? static_cast<int>(Severity::Debug) : 0;
}

void deliver(Severity severity, Category category, const char *format, va_list args) {
    Handler handler;
    void *user;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
        user = g_user;
    }
    if (static_cast<int>(severity) > threshold(handler)) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    const std::string_view name = categoryName(category);
    if (handler != nullptr) {
        handler(static_cast<int>(severity), name.data(), text, user);
        return;
    }
    std::fprintf(stderr, "rlx420 %s%s: %s\n", name.data(), severityLabel(severity), text);
}
}  // namespace

void setHandler(Handler handler, void *user) {
    std::lock_guard lock(g_mutex);
    g_handler = handler;
    g_user = handler != nullptr ? user : nullptr;
}

std::string_view categoryName(Category category) {
    switch (category) {
        case Category::Usb:
            return "usb";
        case Category::Link:
            return "link";
        case Category::Device:
            return "device";
        case Category::Scan:
            return "scan";
        case Category::Calib:
            return "calib";
        case Category::Rfid:
            return "rfid";
        case Category::Imaging:
            return "imaging";
        case Category::Sim:
            return "sim";
        case Category::Api:
            return "api";
        case Category::Platform:
            return "platform";
        case Category::Session:
            return "session";
    }
    return "?";
}

#define RLX_LOG_FORWARD(severity)              \
    va_list args;                              \
    va_start(args, format);                    \
    deliver(severity, category, format, args); \
    va_end(args)

void error(Category category, const char *format, ...) {
    RLX_LOG_FORWARD(Severity::Error);
}
void warning(Category category, const char *format, ...) {
    RLX_LOG_FORWARD(Severity::Warning);
}
void info(Category category, const char *format, ...) {
    RLX_LOG_FORWARD(Severity::Info);
}
void debug(Category category, const char *format, ...) {
    RLX_LOG_FORWARD(Severity::Debug);
}

#undef RLX_LOG_FORWARD

}  // namespace rlx::log
