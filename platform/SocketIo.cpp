// SocketIo.cpp: blocking socket helpers with poll()-based deadlines, and the Unix socket a
// served unit listens on.
#include "platform/SocketIo.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace rlx::platform {

bool sendAll(SocketFd fd, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

RecvResult recvAll(SocketFd fd, std::uint8_t *data, std::size_t size, Deadline deadline) {
    while (size > 0) {
        if (!deadline) {
            // No deadline: a blocking receive needs no poll first.
            const ssize_t n = ::recv(fd, data, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return RecvResult::Closed;
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        // Past the deadline, bytes that are already there are still taken.
        const int waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return RecvResult::Closed;
        if (ready == 0) {
            if (waitMs == 0) return RecvResult::TimedOut;
            continue;  // re-check the deadline
        }
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return RecvResult::Closed;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return RecvResult::Ok;
}

namespace {
/// What a failed connect's \p error says about the unit.
OpenFailure failureOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenFailure::AccessDenied;
        // No socket there, or something else there. A socket that refuses the connection was
        // served once; what became of its server is another failure.
        case ENOENT:
        case ENOTDIR:
        case ENOTSOCK:
        case EPROTOTYPE:
            return OpenFailure::NoSuchUnit;
        default:
            return OpenFailure::Io;
    }
}
}  // namespace

SocketFd connectLinkSocket(const std::string &path, OpenFailure &failure) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        log::debug(log::Category::Link, "bad socket path '%s'", path.c_str());
        failure = OpenFailure::NoSuchUnit;
        return kNoSocket;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log::debug(log::Category::Link, "cannot make a socket: %s", std::strerror(errno));
        failure = OpenFailure::Io;
        return kNoSocket;
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        failure = failureOf(errno);
        if (errno == EACCES || errno == EPERM)
            log::debug(log::Category::Link,
                       "permission denied connecting to %s: the socket's mode or group, or a "
                       "directory above it, keeps this user out (rlx420 serve --mode 0660 "
                       "--group GROUP serves it to a group)",
                       path.c_str());
        else
            log::debug(log::Category::Link, "cannot connect to %s: %s", path.c_str(),
                       std::strerror(errno));
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

void closeSocket(SocketFd fd) {
    ::close(fd);
}

}  // namespace rlx::platform
