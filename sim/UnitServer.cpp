// UnitServer.cpp: the adapter between the link server and a virtual unit.
#include "sim/UnitServer.h"

namespace rlx::sim {

// Forwards each transfer to the unit and converts its answer to the link's form, narrowing the
// byte count to 32 bits.
platform::LinkAnswer UnitLinkHandler::out(std::uint8_t pipe, std::span<const std::uint8_t> data) {
    const auto answer = unit_.out(pipe, data);
    return {static_cast<std::uint32_t>(answer.count), answer.delayMs, answer.disconnect};
}

platform::LinkAnswer UnitLinkHandler::in(std::uint8_t pipe, std::uint32_t asked,
                                         std::vector<std::uint8_t> &data) {
    // The count cannot exceed the 32-bit length asked for, so narrowing it loses nothing.
    const auto answer = unit_.in(pipe, asked, data);
    return {static_cast<std::uint32_t>(answer.count), answer.delayMs, answer.disconnect};
}

// Members are built in the header's order, unit, handler, server, and destroyed in reverse, so the
// server goes before the handler it refers to.
UnitServer::UnitServer(std::string socketPath, platform::SocketAccess access)
    : server_(std::move(socketPath), handler_, access) {}

UnitServer::UnitServer(std::string socketPath, const FeedSettings &feed,
                       platform::SocketAccess access)
    : unit_(feed), server_(std::move(socketPath), handler_, access) {}

}  // namespace rlx::sim
