// Log.h: the library's one diagnostic log, silent unless RLX420_DEBUG is set.
#pragma once

namespace rlx::log {

enum class Category { Usb, Link, Device, Scan, Calib, Rfid, Imaging, Sim, Api, Platform };

/// \brief True when diagnostics are switched on (RLX420_DEBUG set to a non-empty value but "0").
bool enabled();

/// \brief Writes one printf-style line, prefixed by its category, to standard error when enabled.
void write(Category category, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rlx::log
