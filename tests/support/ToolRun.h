// ToolRun.h: the built rlx420 tool run as a user runs it, its output and exit status kept apart.
#pragma once

#include <string>

#include "support/Fixtures.h"

namespace rlx::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;  ///< standard output
    std::string err;  ///< standard error
};

/// \brief Runs `rlx420 ARGUMENTS` in \p dir, with fixed files kept there and \p environment
/// ("NAME=value ..." words for the shell) added.
ToolRun runTool(const std::string &arguments, const TempDir &dir,
                const std::string &environment = {});

/// \brief Lines of the tool's standard error \p err that report something, leaving out its
/// prompts to the person at the slot.
int reportLines(const std::string &err);

}  // namespace rlx::test
