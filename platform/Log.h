// Log.h: the library's one diagnostic log: severity and category, to the host's handler or stderr.
#pragma once

#include <string_view>

#include "platform/CallingConvention.h"

// MinGW's C++ library formats with its own printf (it knows %zu and %lld), not the system's.
#if defined(__MINGW32__)
#define RLX_LOG_FORMAT __attribute__((format(gnu_printf, 2, 3)))
#else
#define RLX_LOG_FORMAT __attribute__((format(printf, 2, 3)))
#endif

namespace rlx::log {

enum class Category { Usb, Link, Device, Scan, Calib, Rfid, Imaging, Sim, Api, Platform, Session };

/// Severities, most severe first; the values are those of the public RLX420_LOG_* names.
enum class Severity { Error = 1, Warning = 2, Info = 3, Debug = 4 };

/// \brief Receives every diagnostic that passes the threshold, with its category's name.
using Handler = void(RLX_STDCALL *)(int severity, const char *category, const char *text,
                                    void *user);

/// \brief Installs the host's handler; nullptr restores the default sink (standard error).
void setHandler(Handler handler, void *user);

/// \brief The name a category is delivered under ("usb", "device", ...).
std::string_view categoryName(Category category);

/// \brief One printf-style diagnostic of the function's severity.
void error(Category category, const char *format, ...) RLX_LOG_FORMAT;
void warning(Category category, const char *format, ...) RLX_LOG_FORMAT;
void info(Category category, const char *format, ...) RLX_LOG_FORMAT;
/// \brief Debug severity: where the explanation of each failure goes.
void debug(Category category, const char *format, ...) RLX_LOG_FORMAT;

}  // namespace rlx::log
