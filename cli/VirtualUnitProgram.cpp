// VirtualUnitProgram.cpp: runs rlx420-virtual-unit, which sits beside the tool, for the jobs
// that need the virtual unit itself rather than the library.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Commands.h"

extern char **environ;

namespace rlx::cli {

namespace {
// Goes by the running executable, not the working directory or PATH: /usr/bin/rlx420 gives
// /usr/bin/rlx420-virtual-unit. If the link cannot be read, the current directory is used.
std::string programPath() {
    char self[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the count n.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    const auto slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/rlx420-virtual-unit";
}

// The pointers borrow from program and args, which must stay alive and unchanged while argv is
// used. The closing null ends the list for exec.
std::vector<char *> argvOf(const std::string &program, std::vector<std::string> &args) {
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}
}  // namespace

int runVirtualUnitProgram(std::vector<std::string> args, bool replaceTool) {
    const std::string program = programPath();
    std::vector<char *> argv = argvOf(program, args);
    // A successful execv discards unwritten stdio buffers, and a child could otherwise print ahead
    // of them.
    std::fflush(nullptr);
    if (replaceTool) {
        ::execv(program.c_str(), argv.data());
        // Reached only when execv failed, since on success it does not return.
        std::fprintf(stderr, "rlx420: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        return 2;
    }
    pid_t child = 0;
    if (const int rc =
            ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
        rc != 0) {
        // posix_spawn returns its error number, so rc is reported here and not errno.
        std::fprintf(stderr, "rlx420: cannot run %s: %s\n", program.c_str(), std::strerror(rc));
        return 2;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 2;
    }
    // A child ended by a signal has no exit status and is reported as 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace rlx::cli
