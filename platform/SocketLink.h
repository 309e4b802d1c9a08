// SocketLink.h: the unit link protocol on a Unix stream socket, library side.
#pragma once

#include <memory>
#include <string>

#include "platform/UnitLink.h"

namespace rlx::platform {

/// \brief Connects to a unit served at \p socketPath; nullptr when no one listens there.
std::unique_ptr<UnitLink> connectSocketLink(const std::string &socketPath);

}  // namespace rlx::platform
