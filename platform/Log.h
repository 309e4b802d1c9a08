// Log.h: the library's one diagnostic log: severity and category, to the host's handler or stderr.
#pragma once

#include <string_view>

namespace rlx::log {

enum class Category { Usb, Link, Device, Scan, Calib, Rfid, Imaging, Sim, Api, Platform, Session };

/// Severities, most severe first; the values are those of the public RLX420_LOG_* names.
enum class Severity { Error = 1, Warning = 2, Info = 3, Debug = 4 };

/// \brief Receives every diagnostic that passes the threshold, with its category's name.
using Handler = void (*)(int severity, const char *category, const char *text, void *user);

/// \brief Installs the host's handler; nullptr restores the default sink (standard error).
void setHandler(Handler handler, void *user);

/// \brief The name a category is delivered under ("usb", "device", ...).
std::string_view categoryName(Category category);

/// \brief One printf-style diagnostic of the function's severity.
void error(Category category, const char *format, ...) __attribute__((format(printf, 2, 3)));
void warning(Category category, const char *format, ...) __attribute__((format(printf, 2, 3)));
void info(Category category, const char *format, ...) __attribute__((format(printf, 2, 3)));
/// \brief Debug severity: where the explanation of each failure goes.
void debug(Category category, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rlx::log
