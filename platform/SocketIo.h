// SocketIo.h: stream sockets for the unit link: connecting, whole-buffer reads and writes with
// an optional deadline (POSIX in SocketIo.cpp, Winsock in SocketIoWin.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/UnitLink.h"

namespace rlx::platform {

#ifdef _WIN32
using SocketFd = std::uintptr_t;  // a Winsock SOCKET
inline constexpr SocketFd kNoSocket = ~SocketFd{0};
#else
using SocketFd = int;
inline constexpr SocketFd kNoSocket = -1;
#endif

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// \brief Sends all bytes (never raising SIGPIPE); false when the peer is gone.
bool sendAll(SocketFd fd, const std::uint8_t *data, std::size_t size);

enum class RecvResult { Ok, TimedOut, Closed };

/// \brief Receives exactly \p size bytes, waiting until \p deadline (none: without limit); bytes
/// already there are taken even when the deadline has passed.
RecvResult recvAll(SocketFd fd, std::uint8_t *data, std::size_t size, Deadline deadline);

/// \brief A stream connected to the unit link at \p address: a Unix socket path on POSIX, or
/// "HOST:PORT" over TCP on Windows (with Nagle's delay off: the link's requests are small and
/// each waits for its answer). kNoSocket when no one listens there, with \p failure why (the log
/// says more).
SocketFd connectLinkSocket(const std::string &address, OpenFailure &failure);

void closeSocket(SocketFd fd);

inline void putLe32(std::uint8_t *out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t getLe32(const std::uint8_t *in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace rlx::platform
