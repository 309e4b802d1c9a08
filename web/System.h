// System.h: what rlx420d needs of its operating system beyond Asio, each in a small function of
// its own, so that another system's build supplies its own file in place of SystemPosix.cpp.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>

namespace rlx::web {

/// \brief Takes over the listening socket a service manager handed over (systemd's socket
/// activation), if there is one. \return false when none was handed over; otherwise true, with
/// \p ec set if it could not be used.
bool adoptHandedOverSocket(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec);

/// \brief Makes room for \p connections open connections among the process's descriptors,
/// raising its own limit as far as it may. \return how many connections fit (at most
/// \p connections), leaving descriptors for the unit, the log and the service's own use.
std::size_t roomForConnections(std::size_t connections);

}  // namespace rlx::web
