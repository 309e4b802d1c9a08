// SocketLink.h: the unit link protocol on a stream socket, library side.
#pragma once

#include <memory>
#include <string>

#include "platform/UnitLink.h"

namespace rlx::platform {

/// \brief Connects to a unit served at \p address (a Unix socket path; on Windows, "HOST:PORT"
/// over TCP); without a link, why: no one serves it there, the socket's permissions keep this
/// user out, or another failure.
LinkOpening connectSocketLink(const std::string &address);

}  // namespace rlx::platform
