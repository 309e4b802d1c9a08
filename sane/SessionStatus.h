// SessionStatus.h: the library's card-session results as SANE statuses.
#pragma once

#include <sane/sane.h>

namespace rlx::sane {

/// \brief The SANE status a frontend gets for a session result (RLX420_OK or RLX420_E_*).
SANE_Status saneStatus(int sessionResult);

/// \brief Logs a failed session call: what was done, the result's name and its sentence.
void logSessionFailure(const char *what, int sessionResult);

}  // namespace rlx::sane
