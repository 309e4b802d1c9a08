// ToolRun.cpp: running the tool through the shell, standard error to a file of its own, or
// spawned to run beside the test.
#include "support/ToolRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

// Runs programs of the build in two ways: runTool goes through the shell and returns after the end
// with both outputs, while SpawnedTool starts a child directly, so that a test can signal it
// midway. pid_ is positive from a successful spawn until wait() has collected the child; otherwise
// signal(), wait() and the destructor leave processes alone. Output is complete in err() once
// wait() has returned.
extern char **environ;

namespace rlx::test {

ToolRun runTool(const std::string &arguments, const TempDir &dir, const std::string &environment) {
    // Standard error goes outside dir, so that dir holds only what the tool wrote.
    TempDir errDir;
    const auto errFile = errDir / "stderr";
    // environment follows the RLX420_DRIVE_C assignment, so a test that sets the variable again
    // there wins. The arguments are unquoted and the shell splits them into words.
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
    // Read after pclose, when the tool has ended and its standard error is complete.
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

SpawnedTool::SpawnedTool(std::vector<std::string> arguments, const std::string &program) {
    arguments.insert(arguments.begin(), RLX420_TEST_BINDIR "/" + program);
    std::vector<char *> argv;
    // The pointers lead into arguments, which must not change again before the spawn.
    for (std::string &word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = (outputDir_ / "stdout").string();
    const std::string err = (outputDir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns an error number; on failure pid_ stays -1 and started() is false.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedTool::~SpawnedTool() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A signal to the test process can interrupt waitpid; without the retry the killed child would
    // stay a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void SpawnedTool::signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

int SpawnedTool::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // Once reaped, the process number may be given to another process, so the destructor must not
    // kill it. A second wait() returns -1.
    pid_ = -1;
    if (got < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SpawnedTool::err() const {
    const auto bytes = readAll(outputDir_ / "stderr");
    return {bytes.begin(), bytes.end()};
}

}  // namespace rlx::test
