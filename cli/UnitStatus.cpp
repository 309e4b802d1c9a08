// UnitStatus.cpp: the unit's card status as the tool names it.
#include "cli/UnitStatus.h"

#include "rlx420.h"

namespace rlx::cli {

const char *cardPlaceName(unsigned cardStatus) {
    // CardPlace has a fixed underlying type, so casting any unsigned value is defined: 7 matches
    // no case and comes out as "unknown".
    switch (static_cast<CardPlace>(cardStatus)) {
        case CardPlace::None:
            return "none";
        case CardPlace::AtSlot:
            return "at the slot";
        case CardPlace::Inside:
            return "inside";
        case CardPlace::Kept:
            return "kept";
    }
    return "unknown";
}

bool queryCardPlace(CardPlace &place) {
    unsigned value = 0;
    if (IO_GetCardStatus(&value) != RLX420_OK) return false;
    // Reached only after a successful query, so a failure leaves place as it was. The value is not
    // range-checked.
    place = static_cast<CardPlace>(value);
    return true;
}

}  // namespace rlx::cli
