// Report.h: how a job of the tool ends: its exit status and the one line that says what failed.
#pragma once

#include <string>

namespace rlx::cli {

// Each status is one thing a script can act on, so none of them shares a number.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  ///< the unit, the card or a file failed
inline constexpr int kExitUsage = 2;   ///< the command line asks for something impossible
inline constexpr int kExitNoUnit = 3;  ///< no unit could be opened
inline constexpr int kExitNoCard = 4;  ///< no card to work on: none came, none was inside
/// Ended by Ctrl-C (or SIGTERM), reported as shells report a job ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

/// \brief Prints "rlx420: WHAT; TRY" as one line on standard error. \return \p exitCode.
int fail(int exitCode, const std::string &what, const std::string &tryThis = {});

/// \brief "status N" for a result the unit or a plain export answered, as the lines show it.
std::string statusText(int result);

/// \brief The library's sentence for a card session result, with the failed command's own
/// result when a unit command failed.
std::string sessionText(int result);

/// \brief The exit status a card session result stands for.
int exitFor(int result);

}  // namespace rlx::cli
