// Unit.h: the unit a run of the tool works on: opened by the name the user chose, and named in
// messages as the user chose it.
#pragma once

#include <string>

namespace rlx::cli {

struct Options;

/// \brief Opens the unit --sim, --unit or RLX420_UNIT names (in that order; the first attached
/// USB unit when none does) with IO_OpenUnit(); says why not when it fails.
/// \return kExitDone, kExitUsage for a name that is no unit's, kExitNoUnit when it cannot be
/// opened.
int openUnit(const Options &options);

/// \brief The unit as the user chose it, for messages: "--unit unix:/run/unit.sock",
/// "RLX420_UNIT=sim", "the first attached USB unit".
std::string unitChoice(const Options &options);

/// \brief True when the unit opened is the virtual unit made afresh for this run (--sim or
/// RLX420_UNIT=sim), which the next run of the tool will not see.
bool freshVirtualUnit();

/// \brief \p advice for a later command, unless that command would meet a fresh virtual unit:
/// then how to get a virtual unit that lasts across commands, so no hint sends anyone in a
/// circle.
std::string later(const std::string &advice);

}  // namespace rlx::cli
