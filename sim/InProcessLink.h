// InProcessLink.h: the built-in virtual unit as a link, for RLX420_UNIT=sim.
#pragma once

#include <memory>

#include "platform/UnitLink.h"
#include "sim/VirtualUnit.h"

namespace rlx::sim {

/// \brief The process's own virtual unit; it keeps its state across connections.
VirtualUnit &processUnit();

/// \brief A link to processUnit().
std::unique_ptr<platform::UnitLink> openInProcessLink();

/// \brief A link to a given unit, which must outlive it.
std::unique_ptr<platform::UnitLink> makeInProcessLink(VirtualUnit &unit);

}  // namespace rlx::sim
