// ToolRun.cpp: running the tool through the shell, standard error to a file of its own.
#include "support/ToolRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace rlx::test {

ToolRun runTool(const std::string &arguments, const TempDir &dir, const std::string &environment) {
    // Standard error goes outside dir, so that dir holds only what the tool wrote.
    TempDir errDir;
    const auto errFile = errDir / "stderr";
    const std::string command = "cd '" + dir.path().string() + "' && RLX420_DRIVE_C='" +
                                dir.path().string() + "' " + environment +
                                " " RLX420_TEST_BINDIR "/rlx420 " + arguments + " 2>'" +
                                errFile.string() + "'";
    ToolRun run;
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, got);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto err = readAll(errFile);
    run.err.assign(err.begin(), err.end());
    return run;
}

int reportLines(const std::string &err) {
    int lines = 0;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (!line.ends_with("(Ctrl-C stops)")) ++lines;
    return lines;
}

}  // namespace rlx::test
