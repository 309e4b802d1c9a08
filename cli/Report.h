// Report.h: how a job of the tool ends: its exit status and the one line that says what failed.
#pragma once

#include <string>

namespace rlx::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  ///< the unit or the card failed
inline constexpr int kExitUsage = 2;   ///< bad usage, or no unit could be opened
/// Ended by Ctrl-C (or SIGTERM), reported as shells report a job ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

/// \brief Prints "rlx420: WHAT; TRY" as one line on standard error. \return \p exitCode.
int fail(int exitCode, const std::string &what, const std::string &tryThis = {});

/// \brief "status N" for a result the unit or the library answered, as the lines show it.
std::string statusText(int result);

}  // namespace rlx::cli
