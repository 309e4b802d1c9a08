// CueNames.h: the words for what decided a card's way up, as the card's data and the scan
// records of the tool and the web service give them. Header only, so the frontends, which see
// the library through its exports alone, take the same words.
#pragma once

#include "rlx420.h"

namespace rlx::core {

/// \brief "stripe", "mrz", "barcode" or "text" for an `RLX420_CUE_*`; nullptr when nothing
/// decided the card's way up.
inline const char *cueName(int cue) {
    switch (cue) {
        case RLX420_CUE_STRIPE:
            return "stripe";
        case RLX420_CUE_MRZ:
            return "mrz";
        case RLX420_CUE_BARCODE:
            return "barcode";
        case RLX420_CUE_TEXT:
            return "text";
        default:
            return nullptr;
    }
}

}  // namespace rlx::core
