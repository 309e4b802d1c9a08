// SocketIo.h: whole-buffer reads and writes on a stream socket, with an optional deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rlx::platform {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// \brief Sends all bytes (never raising SIGPIPE); false when the peer is gone.
bool sendAll(int fd, const std::uint8_t *data, std::size_t size);

enum class RecvResult { Ok, TimedOut, Closed };

/// \brief Receives exactly \p size bytes, waiting until \p deadline (none: without limit); bytes
/// already there are taken even when the deadline has passed.
RecvResult recvAll(int fd, std::uint8_t *data, std::size_t size, Deadline deadline);

void putLe32(std::uint8_t *out, std::uint32_t value);
std::uint32_t getLe32(const std::uint8_t *in);

}  // namespace rlx::platform
