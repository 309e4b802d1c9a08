// Server.h: rlx420d's HTTP/1.1 and WebSocket side, on Boost.Beast: the API, the kiosk page and
// the events, with every request checked before it reaches the unit.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "web/Config.h"

namespace rlx::web {

class UnitHost;

/// \brief Runs the service on \p io until \p io stops. \p socket is listening already (bound
/// from the configuration, or handed over by systemd).
class Server {
public:
    Server(boost::asio::io_context &io, boost::asio::ip::tcp::acceptor acceptor, Config config);
    ~Server();
    /// \brief Starts accepting and the unit's thread.
    void start();
    /// \brief The address the acceptor is bound to, as "ADDR:PORT".
    std::string boundAddress() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

/// \brief Runs \p io until it stops. An exception out of one connection's handler ends that
/// connection only: it is logged and the service goes on.
void runService(boost::asio::io_context &io);

}  // namespace rlx::web
