// UnitServer.h: a virtual unit served on the unit link socket.
#pragma once

#include <string>

#include "platform/LinkServer.h"
#include "sim/VirtualUnit.h"

namespace rlx::sim {

/// \brief Answers link requests from a VirtualUnit.
class UnitLinkHandler final : public platform::LinkHandler {
public:
    explicit UnitLinkHandler(VirtualUnit &unit) : unit_(unit) {}
    platform::LinkAnswer out(std::uint8_t pipe, std::span<const std::uint8_t> data) override;
    platform::LinkAnswer in(std::uint8_t pipe, std::uint32_t asked,
                            std::vector<std::uint8_t> &data) override;
    void connected() override { unit_.connected(); }

private:
    VirtualUnit &unit_;
};

/// \brief A virtual unit listening at a socket path, served on a thread of its own.
class UnitServer {
public:
    explicit UnitServer(std::string socketPath, platform::SocketAccess access = {});
    /// \brief Serves a unit fed as \p feed says rather than as the environment does.
    UnitServer(std::string socketPath, const FeedSettings &feed,
               platform::SocketAccess access = {});
    bool start() { return server_.start(); }
    bool run(const std::function<void()> &listening = nullptr) { return server_.run(listening); }
    void stop() { server_.stop(); }
    /// \brief How long a request may take to arrive once begun (see LinkServer).
    void setRequestLimit(std::chrono::milliseconds limit) { server_.setRequestLimit(limit); }
    VirtualUnit &unit() { return unit_; }
    const std::string &path() const { return server_.path(); }
    /// The unit as RLX420_UNIT names it, once listening.
    std::string unitName() const { return server_.unitName(); }
    /// Why start() or run() could not listen.
    const std::string &failure() const { return server_.failure(); }
    /// Connections accepted so far; the unit is the same for all of them.
    unsigned connections() const { return server_.connections(); }

private:
    VirtualUnit unit_;
    UnitLinkHandler handler_{unit_};
    platform::LinkServer server_;
};

}  // namespace rlx::sim
