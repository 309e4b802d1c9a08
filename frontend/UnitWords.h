// UnitWords.h: the words the tool and the web service give the unit's state and a scan's result,
// in text and in JSON alike.
#pragma once

#include <string>
#include <vector>

#include "core/CueNames.h"

namespace rlx::frontend {

/// \brief "none", "at the slot", "inside", "kept" or "unknown" for an RLX420UnitState::place.
const char *placeName(int place);

/// \brief "upright", "unknown" or "as fed" for an RLX420ScanResult::orientation.
const char *orientationName(int orientation);

/// \brief The words for an RLX420ScanResult::orientationCue, the same as the card's data's.
using core::cueName;

/// \brief The names of the RLX420UnitState::busy bits set ("cleaning", "motor running", ...).
std::vector<std::string> busyNames(int busy);

/// \brief The unit's firmware version text, made safe to show; \p result receives
/// IO_GetVersion()'s result.
std::string unitVersion(int &result);

}  // namespace rlx::frontend
