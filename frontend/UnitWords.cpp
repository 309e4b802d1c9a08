// UnitWords.cpp: one table of words for the unit's state, shared by the tool and rlx420d.
#include "frontend/UnitWords.h"

#include <utility>

#include "frontend/SafeText.h"
#include "rlx420.h"

namespace rlx::frontend {

// Translates the unit's numeric state into words and fetches its version text. The functions are
// independent and keep no state between calls; values without a case of their own get a default
// word, and unitVersion passes the unit's bytes through safeText before anyone sees them.
const char *placeName(int place) {
    switch (place) {
        case RLX420_PLACE_NONE:
            return "none";
        case RLX420_PLACE_AT_SLOT:
            return "at the slot";
        case RLX420_PLACE_INSIDE:
            return "inside";
        case RLX420_PLACE_KEPT:
            return "kept";
        default:
            return "unknown";
    }
}

// A value with no case here reads "as fed", not "unknown" as in placeName.
const char *orientationName(int orientation) {
    switch (orientation) {
        case RLX420_ORIENTATION_UPRIGHT:
            return "upright";
        case RLX420_ORIENTATION_UNKNOWN:
            return "unknown";
        default:
            return "as fed";
    }
}

std::vector<std::string> busyNames(int busy) {
    static const std::pair<int, const char *> kBusy[] = {
        {RLX420_BUSY_CLEANING, "cleaning"},
        {RLX420_BUSY_MOTOR, "motor running"},
        {RLX420_BUSY_DRAWING, "drawing a card in"},
        {RLX420_BUSY_PROGRAMMING, "programming"},
        {RLX420_BUSY_OTHER, "busy in a way the status table does not name"}};
    std::vector<std::string> out;
    // Names come out in table order, whatever the bits' values; several set bits give several
    // names, and 0 gives an empty list.
    for (const auto &[bit, name] : kBusy)
        if ((busy & bit) != 0) out.emplace_back(name);
    return out;
}

std::string unitVersion(int &result) {
    // The unit need not end its text within its 256 bytes.
    char text[RLX420_VERSION_BYTES + 1] = {};
    // The buffer starts zeroed, so the text is empty if the call writes nothing.
    result = IO_GetVersion(text);
    return safeText(text);
}

}  // namespace rlx::frontend
