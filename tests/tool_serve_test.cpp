// tool_serve_test.cpp: `rlx420 serve` puts its socket where it is asked, with the mode and group
// asked for, says plainly why it cannot, and leaves no socket behind however it is ended; the
// tool's hint for a served unit it cannot open names the socket, not USB.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/Fixtures.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

/// `rlx420 serve ARGUMENTS`, started in a process of its own and waited for.
class ServeProcess {
public:
    // The argument pointers refer to the caller's strings, which the child still has because fork
    // copied the parent's memory. execv needs the null pointer at the end of the list. When the
    // child cannot start the tool it leaves through _exit(127), so it does not carry on as a
    // second copy of the test run.
    explicit ServeProcess(const std::vector<std::string> &arguments) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char *> argv{const_cast<char *>(RLX420_TEST_BINDIR "/rlx420"),
                                     const_cast<char *>("serve")};
            for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            // Only standard output is discarded; standard error stays that of the test run, so the
            // server's complaints can still be seen.
            if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // A failed ASSERT leaves the test early with the server still running, so it is killed and
    // reaped here. Once end() has reaped the process this must be skipped, because the system may
    // have given its number to another one.
    ~ServeProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    /// The exit status once it has ended by itself or after \p signal; -1 if it does not end
    /// within 10 s.
    int end(int signal) {
        // With signal 0 nothing is sent and the call just waits for the process to end by itself.
        if (signal != 0) ::kill(pid_, signal);
        // 1000 polls with 10 ms of sleep between them make the 10 s limit.
        for (int i = 0; i < 1000 && !ended_; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                // Death by a signal is told apart from an orderly exit as shells do it: an
                // unhandled SIGTERM (15) gives 143, so a test that expects 0 also proves that the
                // signal was handled.
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return ended_ ? exitStatus_ : -1;
    }

private:
    pid_t pid_ = -1;
    // Set once waitpid has reaped the process; from then on pid_ must not be signalled or waited
    // for.
    bool ended_ = false;
    int exitStatus_ = -1;
};

/// Waits (boundedly) until a socket is at \p path.
bool socketAppears(const std::filesystem::path &path) {
    for (int i = 0; i < 1000; ++i) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link to a socket elsewhere does not count.
        if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct SignalCase {
    const char *name;
    int signal;
};

TEST(ToolServe, MakesItsDirectoryAndRemovesTheSocketHoweverItIsEnded) {
    for (const SignalCase c :
         {SignalCase{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The directory "run" does not exist yet in the fresh temporary directory, so the server
        // has to make it.
        const auto path = dir / "run" / "unit.sock";
        // The group is the test's own, which a process may give to its files without special
        // rights.
        ServeProcess serve(
            {"--mode", "0640", "--group", std::to_string(::getgid()), path.string()});
        ASSERT_TRUE(socketAppears(path));
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of
        // those fails the comparison too.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_gid, ::getgid());
        // A host reaches the unit through it.
        const ToolRun status = runTool("--unit unix:" + path.string() + " status", dir);
        EXPECT_EQ(status.exitCode, 0) << status.err;
        EXPECT_EQ(serve.end(c.signal), 0);
        // symlink_status looks at the name itself, so even a dangling link left at the path would
        // count as existing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "run")) << "something was left beside it";
    }
}

struct RefusalCase {
    const char *name;
    std::vector<std::string> arguments;  ///< before the socket path
    const char *says;
};

TEST(ToolServe, SaysWhyItCannotServeAndLeavesOtherFilesAlone) {
    TempDir dir;
    const auto file = dir / "notes.txt";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the tool runs.
    std::ofstream(file) << "keep me\n";
    const RefusalCase cases[] = {
        {"a mode that is not octal bits", {"--mode", "rw-rw----"}, "--mode takes octal"},
        {"a mode beyond the permission bits", {"--mode", "4755"}, "--mode takes octal"},
        {"a group the system does not know",
         {"--group", "rlx420-no-such-group"},
         "there is no group 'rlx420-no-such-group'"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = "serve";
        // The quotes keep each argument one word when the command line is split.
        for (const std::string &a : c.arguments) arguments += " '" + a + "'";
        const ToolRun run = runTool(arguments + " '" + (dir / "unit.sock").string() + "'", dir);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "unit.sock"));
    }
    const ToolRun onFile = runTool("serve '" + file.string() + "'", dir);
    EXPECT_EQ(onFile.exitCode, 2);
    EXPECT_NE(onFile.err.find("is not a socket; it is left as it is"), std::string::npos)
        << onFile.err;
    // "keep me" and its newline are 8 bytes; a truncated or replaced file would show another size.
    EXPECT_EQ(readAll(file).size(), 8u);
}

/// A host of our own on \p path that sends \p bytes of a request and no more; -1 when it
/// cannot connect.
int connectAndSend(const std::filesystem::path &path, std::size_t bytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most all but the last byte is copied, and the address was zeroed, so the path stays
    // null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::uint8_t head[8] = {1, 0, 0, 0, 16, 0, 0, 0};  // an OUT request of 16 bytes
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test run. Sending 0 bytes leaves a connection that is open but silent.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::send(fd, head, std::min(bytes, sizeof head), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

TEST(ToolServe, AHostThatSendsHalfARequestNeitherHoldsUpOthersNorKeepsTheUnitFromEnding) {
    for (const SignalCase c : {SignalCase{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "unit.sock";
        ServeProcess serve({path.string()});
        ASSERT_TRUE(socketAppears(path));
        const int idle = connectAndSend(path, 0);
        const int half = connectAndSend(path, 2);
        ASSERT_GE(idle, 0);
        ASSERT_GE(half, 0);
        // Both stalled connections are still open here, so the status job succeeds only if the
        // server gets to a third host. They stay open during the signal below as well.
        const ToolRun status = runTool("--unit unix:" + path.string() + " status", dir);
        EXPECT_EQ(status.exitCode, 0) << status.err;
        EXPECT_EQ(serve.end(c.signal), 0) << "it did not end within 10 s";
        ::close(idle);
        ::close(half);
    }
}

TEST(ToolServe, LeavesTheNameOfAServerThatAnswersToIt) {
    TempDir dir;
    const auto path = dir / "unit.sock";
    ServeProcess first({path.string()});
    ASSERT_TRUE(socketAppears(path));
    ServeProcess second({path.string()});
    // No signal is sent: the second server must give up by itself, and one that kept serving would
    // give -1 here.
    EXPECT_EQ(second.end(0), 2) << "a second server took the name of a live one";
    // The path must still lead to the first server, so the second may not have removed or replaced
    // the socket on its way out.
    const ToolRun status = runTool("--unit unix:" + path.string() + " status", dir);
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(first.end(SIGTERM), 0);
}

TEST(ToolServe, AServedUnitThatCannotBeOpenedIsBlamedOnItsSocketNotOnUsb) {
    TempDir dir;
    const ToolRun run =
        runTool("status", dir, "RLX420_UNIT=unix:" + (dir / "nobody.sock").string());
    EXPECT_EQ(run.exitCode, 3);  // no unit
    EXPECT_NE(
        run.err.find("is a unit served there (rlx420 serve " + (dir / "nobody.sock").string() +
                     "), and do the socket's permissions let you in"),
        std::string::npos)
        << run.err;
    // Advice about USB rules or cables would send the user the wrong way, so its absence is
    // checked as well.
    EXPECT_EQ(run.err.find("udev"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("plugged in"), std::string::npos) << run.err;
}

TEST(ToolServe, AServedUnitThatGoesMuteEndsTheToolAtTheReadLimitAndServesTheNextHost) {
    TempDir dir;
    const auto path = dir / "unit.sock";
    // Optional, because the server must start inside the block below yet outlive it.
    std::optional<ServeProcess> serve;
    {
        // The child copies the environment at fork, so the server keeps the fault setting while
        // the tool runs after the block start without it.
        const ScopedEnv mute("RLX420_SIM_FAULT", "mute:0");
        serve.emplace(std::vector<std::string>{path.string()});
    }
    ASSERT_TRUE(socketAppears(path));
    const auto start = std::chrono::steady_clock::now();
    const ToolRun hung = runTool("--unit unix:" + path.string() + " status", dir);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(hung.exitCode, 0) << hung.err;
    // The lower bound shows that the tool waited out its read limit instead of failing at once;
    // the upper one leaves room for a slow machine but not for a hang.
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(30));
    // The same server process answers this run, so the mute exchange neither ended it nor left it
    // stuck with the first host.
    const ToolRun next = runTool("--unit unix:" + path.string() + " status", dir);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(serve->end(SIGTERM), 0);
}

}  // namespace
}  // namespace rlx::test
