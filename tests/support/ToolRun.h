// ToolRun.h: the built rlx420 tool run as a user runs it, its output and exit status kept apart.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace rlx::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;  ///< standard output
    std::string err;  ///< standard error
};

/// \brief Runs `rlx420 ARGUMENTS` in \p dir, with fixed files kept there and \p environment
/// ("NAME=value ..." words for the shell, or a command such as `env -u NAME` that runs the
/// tool) added.
ToolRun runTool(const std::string &arguments, const TempDir &dir,
                const std::string &environment = {});

/// \brief Lines of the tool's standard error \p err that report something, leaving out its
/// prompts to the person at the slot.
int reportLines(const std::string &err);

/// \brief A program of the build (rlx420, by default) running beside the test, for what a test
/// does while it runs: Ctrl-C in the middle of a scan, a unit served by `rlx420 serve`. Its
/// output goes to files; one still running when the object goes is killed and reaped.
class SpawnedTool {
public:
    explicit SpawnedTool(std::vector<std::string> arguments, const std::string &program = "rlx420");
    ~SpawnedTool();
    SpawnedTool(const SpawnedTool &) = delete;
    SpawnedTool &operator=(const SpawnedTool &) = delete;

    bool started() const { return pid_ > 0; }
    /// \brief Sends \p signal (SIGINT: Ctrl-C).
    void signal(int signal) const;
    /// \brief Waits for the end. \return the exit status, or -1 when it ended otherwise.
    int wait();
    std::string err() const;

private:
    TempDir outputDir_;
    pid_t pid_ = -1;
};

}  // namespace rlx::test
