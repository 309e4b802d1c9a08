// SocketIo.cpp: blocking socket helpers with poll()-based deadlines.
#include "platform/SocketIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace rlx::platform {

// Moves whole buffers over a stream socket by looping over partial transfers, so success means
// that the full size went through. After a failure part of the buffer may already have moved, and
// the caller isn't told how much. The little-endian helpers convert 32-bit words byte by byte,
// whatever the host's byte order.
bool sendAll(int fd, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

RecvResult recvAll(int fd, std::uint8_t *data, std::size_t size, Deadline deadline) {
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
        // The cast drops fractions: 0.4 ms left counts as 0, so the poll below only checks and
        // doesn't wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        // Past the deadline, bytes that are already there are still taken.
        const int waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return RecvResult::Closed;
        if (ready == 0) {
            // Only a poll that didn't wait ends in TimedOut; a longer one that expires goes round
            // once more.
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

// Lowest byte first: 1284 (0x504) becomes 04 05 00 00.
void putLe32(std::uint8_t *out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getLe32(const std::uint8_t *in) {
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace rlx::platform
