// Results.cpp: one table of the session's result codes and the plain exports' fixed failures.
#include "session/Results.h"

#include "device/LastError.h"
#include "rlx420.h"

namespace rlx::session {

namespace {
// Both strings are literals, so the pointers handed out by resultName() and resultText() stay
// valid for the whole run and must not be freed.
struct Named {
    int code;
    const char *name;
    const char *text;
};
// The plain exports' 1, 3, -1 and -2 are named for their commonest meaning; each export's own
// documentation says what it means there.
constexpr Named kResults[] = {
    {RLX420_OK, "RLX420_OK", "done"},
    {RLX420_FAIL_TRANSFER, "RLX420_FAIL_TRANSFER",
     "the command did not reach the unit, or its reply did not come back"},
    {RLX420_FAIL_READ, "RLX420_FAIL_READ", "the unit's reply could not be read"},
    {RLX420_FAIL_RFID, "RLX420_FAIL_RFID", "the contactless command did not reach the unit"},
    {RLX420_IMAGE_FAILED, "RLX420_IMAGE_FAILED", "the image retrieval failed"},
    {RLX420_E_NO_UNIT, "RLX420_E_NO_UNIT", "no unit answers to that name"},
    {RLX420_E_INVALID, "RLX420_E_INVALID", "an argument was refused; nothing was sent"},
    {RLX420_E_NOT_OPEN, "RLX420_E_NOT_OPEN", "no unit is open"},
    {RLX420_E_NO_CARD, "RLX420_E_NO_CARD", "no card came to the unit within the wait"},
    {RLX420_E_NOT_TAKEN, "RLX420_E_NOT_TAKEN", "the ejected card is still at the slot"},
    {RLX420_E_CANCELLED, "RLX420_E_CANCELLED", "cancelled"},
    {RLX420_E_UNIT, "RLX420_E_UNIT", "a command to the unit failed"},
    {RLX420_E_CALIBRATION, "RLX420_E_CALIBRATION",
     "the unit's calibration could not be read, so no image was made"},
    {RLX420_E_STALLED, "RLX420_E_STALLED", "the unit stopped delivering scan lines"},
    {RLX420_E_JAMMED, "RLX420_E_JAMMED", "the card would not leave the unit"},
    {RLX420_E_FILE, "RLX420_E_FILE", "a file could not be written"},
    {RLX420_E_NO_CARD_FOUND, "RLX420_E_NO_CARD_FOUND", "no card was found in the scanned frame"},
    {RLX420_E_PARTIAL_CARD, "RLX420_E_PARTIAL_CARD",
     "the card is cut off in the scanned frame (stuck half way?)"},
    {RLX420_E_DECODER, "RLX420_E_DECODER",
     "the card was read, but its photo could not be decoded (decoder missing or failed)"},
    {RLX420_E_SEQUENCE, "RLX420_E_SEQUENCE", "not possible at this point of the card's way"},
    {RLX420_E_NOT_A_CARD, "RLX420_E_NOT_A_CARD",
     "something lies in the scanned frame, but it is no card's rectangle (torn, folded, two "
     "cards?)"},
    {RLX420_E_ACCESS, "RLX420_E_ACCESS", "the unit is there, but this user may not open it"},
    {RLX420_E_BUSY, "RLX420_E_BUSY", "the unit is there, but another program holds it"},
    {RLX420_E_LAYOUT, "RLX420_E_LAYOUT", "the device is not laid out as the unit is"},
    {RLX420_E_IO, "RLX420_E_IO", "the unit could not be reached"},
};

// Goes through the rows in order, so if two ever shared a code the earlier one would answer for
// both.
const Named *find(int result) {
    for (const Named &named : kResults)
        if (named.code == result) return &named;
    // A code without a row is an expected case, not an error: both callers turn the null into a
    // fixed fallback string.
    return nullptr;
}
}  // namespace

// Splits a failed command into two answers: the unit's own code is kept in g_lastError, while the
// caller gets the one session result. A later failure overwrites the code, so order matters:
// CardSession::eject() looks up the card's place first and calls this last, which leaves the
// eject's code in place even if that lookup failed too. A caller may also drop the return value
// and answer more precisely, as loadCalibration() does with RLX420_E_CALIBRATION.
int unitFailure(std::int32_t commandResult) {
    g_lastError = commandResult;
    return RLX420_E_UNIT;
}

// Never returns null, so the result can be printed unchecked. A code outside the table is taken
// for a status passed on from the unit.
const char *resultName(int result) {
    const Named *named = find(result);
    return named != nullptr ? named->name : "RLX420_UNIT_STATUS";
}

// Uses the same rows as resultName(), so a code added to the table gets its name and its text
// together.
const char *resultText(int result) {
    const Named *named = find(result);
    return named != nullptr ? named->text : "the unit answered with a status of its own";
}

}  // namespace rlx::session
