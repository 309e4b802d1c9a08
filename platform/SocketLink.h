// SocketLink.h: the unit link protocol on a stream socket, library side.
#pragma once

#include <memory>
#include <string>

#include "platform/UnitLink.h"

namespace rlx::platform {

/// \brief Connects to a unit served at \p address (a Unix socket path; on Windows, "HOST:PORT"
/// over TCP); nullptr when no one listens there.
std::unique_ptr<UnitLink> connectSocketLink(const std::string &address);

}  // namespace rlx::platform
