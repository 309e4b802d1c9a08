// SocketLink.h: the unit link protocol on a Unix stream socket, library side.
#pragma once

#include <memory>
#include <string>

#include "platform/UnitLink.h"

namespace rlx::platform {

/// \brief Connects to a unit served at \p socketPath; without a link, why: no one serves it
/// there, the socket's permissions keep this user out, or another failure.
LinkOpening connectSocketLink(const std::string &socketPath);

}  // namespace rlx::platform
