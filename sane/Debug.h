// Debug.h: the backend's diagnostics on standard error, levelled by SANE_DEBUG_RLX420.
#pragma once

namespace rlx::sane {

/// Levels as SANE backends use them.
enum DebugLevel : int {
    kDebugError = 1,
    kDebugWarning = 2,
    kDebugInfo = 3,
    kDebugScan = 5,    ///< the steps of each scan
    kDebugCalls = 10,  ///< every entry point
};

/// \brief Reads SANE_DEBUG_RLX420 (a number; 0 or unset is silent).
void initDebug();

/// \brief Writes one line when \p level is at most the chosen level.
void debug(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rlx::sane
