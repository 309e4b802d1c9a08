// SystemPosix.cpp: System.h on Linux: sd_listen_fds(3)'s protocol and RLIMIT_NOFILE.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "web/System.h"

namespace rlx::web {

namespace {
constexpr int kSystemdFirstFd = 3;
// Descriptors kept for the listening socket, the unit's link, standard streams, the event loop,
// the encoders and the library's own files.
constexpr rlim_t kReserved = 64;
}  // namespace

bool adoptHandedOverSocket(boost::asio::ip::tcp::acceptor &acceptor,
                           boost::system::error_code &ec) {
    const char *pid = std::getenv("LISTEN_PID");
    const char *fds = std::getenv("LISTEN_FDS");
    // Both variables must be set, and the pid must be this process's own: a child that inherits
    // them must not claim its parent's descriptors. Text that is no number parses as 0 and is
    // refused.
    if (pid == nullptr || fds == nullptr || std::strtol(pid, nullptr, 10) != getpid() ||
        std::strtol(fds, nullptr, 10) < 1)
        return false;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // assign() must be told the protocol, so the socket itself is asked for its address family.
    getsockname(kSystemdFirstFd, reinterpret_cast<sockaddr *>(&bound), &length);
    using tcp = boost::asio::ip::tcp;
    acceptor.assign(bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), kSystemdFirstFd, ec);
    // Cleared even when assign() set ec, so child processes don't inherit them and a second call
    // returns false.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return true;
}

// For 1000 connections, 1064 descriptors are wanted; with a soft limit of 1024 and a hard limit of
// 1040, the limit becomes 1040 and 976 fit.
std::size_t roomForConnections(std::size_t connections) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return connections;
    const rlim_t wanted = static_cast<rlim_t>(connections) + kReserved;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        // If raising fails, limit keeps the old value and the count below follows it.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return connections;
    // rlim_t is unsigned, so subtracting from a limit under 64 would wrap round.
    return limit.rlim_cur > kReserved ? static_cast<std::size_t>(limit.rlim_cur - kReserved) : 1;
}

}  // namespace rlx::web
