// SessionStatus.cpp: one table from session results to SANE statuses.
#include "sane/SessionStatus.h"

#include "rlx420.h"
#include "sane/Debug.h"

namespace rlx::sane {

namespace {
struct StatusRow {
    int result;
    SANE_Status status;
};

// Anything not listed (a unit or link failure, a file, a sequence the backend got wrong) is an
// I/O error: the frontend can do nothing about it but say so.
constexpr StatusRow kStatusTable[] = {
    {RLX420_OK, SANE_STATUS_GOOD},
    {RLX420_E_INVALID, SANE_STATUS_INVAL},
    // Why a unit could not be opened; anything else there (RLX420_E_IO) is an I/O error.
    // A name that reaches nothing, or a device that is not the unit, is an invalid name here.
    {RLX420_E_NO_UNIT, SANE_STATUS_INVAL},
    {RLX420_E_LAYOUT, SANE_STATUS_INVAL},
    {RLX420_E_ACCESS, SANE_STATUS_ACCESS_DENIED},
    {RLX420_E_BUSY, SANE_STATUS_DEVICE_BUSY},
    // No card came, or the last one was never taken away: either way the feeder gave nothing,
    // which ends a frontend's batch as an empty feeder does.
    {RLX420_E_NO_CARD, SANE_STATUS_NO_DOCS},
    {RLX420_E_NOT_TAKEN, SANE_STATUS_NO_DOCS},
    {RLX420_E_NO_CARD_FOUND, SANE_STATUS_NO_DOCS},
    {RLX420_E_CANCELLED, SANE_STATUS_CANCELLED},
    {RLX420_E_JAMMED, SANE_STATUS_JAMMED},
    {RLX420_E_PARTIAL_CARD, SANE_STATUS_JAMMED},
    // A torn or folded card, or two at once: the document did not feed as one sheet.
    {RLX420_E_NOT_A_CARD, SANE_STATUS_JAMMED},
};
}  // namespace

SANE_Status saneStatus(int sessionResult) {
    for (const StatusRow &row : kStatusTable)
        if (row.result == sessionResult) return row.status;
    return SANE_STATUS_IO_ERROR;
}

void logSessionFailure(const char *what, int sessionResult) {
    debug(sessionResult == RLX420_E_CANCELLED ? kDebugScan : kDebugError, "%s: %s (%s)", what,
          IO_ResultName(sessionResult), IO_ResultText(sessionResult));
}

}  // namespace rlx::sane
