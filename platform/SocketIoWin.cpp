// SocketIoWin.cpp: the unit link's stream sockets on Winsock: TCP to a served unit (Wine has no
// Unix sockets), whole-buffer transfers with select()-based deadlines.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <mutex>

#include "platform/Log.h"
#include "platform/SocketIo.h"

namespace rlx::platform {

namespace {
/// Winsock is started once, on the first connection, and left for process exit to clean up:
/// the link may be used until the library is unloaded.
bool winsockReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        WSADATA data;
        ready = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

/// A single call moves at most this much, as Winsock takes an int count.
constexpr std::size_t kMaxChunk = INT_MAX;

int chunk(std::size_t size) {
    return static_cast<int>(size < kMaxChunk ? size : kMaxChunk);
}
}  // namespace

bool sendAll(SocketFd fd, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const int n = ::send(fd, reinterpret_cast<const char *>(data), chunk(size), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

RecvResult recvAll(SocketFd fd, std::uint8_t *data, std::size_t size, Deadline deadline) {
    while (size > 0) {
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                *deadline - std::chrono::steady_clock::now());
            // Past the deadline, bytes that are already there are still taken.
            const long long waitUs = left.count() > 0 ? left.count() : 0;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{static_cast<long>(waitUs / 1000000), static_cast<long>(waitUs % 1000000)};
            const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
            if (ready == SOCKET_ERROR) return RecvResult::Closed;
            if (ready == 0) {
                if (waitUs == 0) return RecvResult::TimedOut;
                continue;  // re-check the deadline
            }
        }
        const int n = ::recv(fd, reinterpret_cast<char *>(data), chunk(size), 0);
        if (n <= 0) return RecvResult::Closed;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return RecvResult::Ok;
}

SocketFd connectLinkSocket(const std::string &address, OpenFailure &failure) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) {
        log::debug(log::Category::Link, "bad unit address '%s' (HOST:PORT)", address.c_str());
        failure = OpenFailure::NoSuchUnit;
        return kNoSocket;
    }
    if (!winsockReady()) {
        log::debug(log::Category::Link, "Winsock cannot be started");
        failure = OpenFailure::Io;
        return kNoSocket;
    }
    const std::string host = address.substr(0, colon), port = address.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        log::debug(log::Category::Link, "cannot resolve %s", address.c_str());
        failure = OpenFailure::NoSuchUnit;
        return kNoSocket;
    }
    SOCKET fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    failure = OpenFailure::Io;
    if (fd != INVALID_SOCKET &&
        ::connect(fd, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        // No one listening on the port is no unit there.
        if (::WSAGetLastError() == WSAECONNREFUSED) failure = OpenFailure::NoSuchUnit;
        log::debug(log::Category::Link, "cannot connect to %s: error %d", address.c_str(),
                   ::WSAGetLastError());
        ::closesocket(fd);
        fd = INVALID_SOCKET;
    }
    ::freeaddrinfo(found);
    if (fd == INVALID_SOCKET) return kNoSocket;
    // Every request waits for its answer: Nagle's delay would hold each small one back.
    const BOOL noDelay = TRUE;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
                 sizeof noDelay);
    return fd;
}

void closeSocket(SocketFd fd) {
    ::closesocket(fd);
}

}  // namespace rlx::platform
