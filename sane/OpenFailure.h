// OpenFailure.h: why a unit could not be opened, as a SANE status, from the library's own words.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

namespace rlx::sane {

/// \brief The status of a failed open whose diagnostics were \p texts: SANE_STATUS_ACCESS_DENIED
/// when one says permission was refused, SANE_STATUS_DEVICE_BUSY when the unit is held,
/// SANE_STATUS_INVAL when the name names nothing there, else SANE_STATUS_IO_ERROR. The first
/// two outrank the third, so a unit found but refused is never reported as absent.
SANE_Status openFailureStatus(const std::vector<std::string> &texts);

/// \brief Collects the library's diagnostics while it lives (IO_SetLogHandler), and shows them
/// on standard error as the library would when RLX420_DEBUG asks for them. One at a time.
class DiagnosticsCapture {
public:
    DiagnosticsCapture();
    ~DiagnosticsCapture();
    DiagnosticsCapture(const DiagnosticsCapture &) = delete;
    DiagnosticsCapture &operator=(const DiagnosticsCapture &) = delete;

    std::vector<std::string> texts() const;
};

}  // namespace rlx::sane
