// Daemon.cpp: rlx420d on POSIX: systemd's socket activation, RLIMIT_NOFILE and the signals that
// stop it.
#include "web/Daemon.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

namespace rlx::web {

namespace {
constexpr int kSystemdFirstFd = 3;
// Descriptors kept for the listening socket, the unit's link, standard streams, the event loop,
// the encoders and the library's own files.
constexpr rlim_t kReserved = 64;

/// The socket systemd's rlx420d.socket hands over, if any (sd_listen_fds(3)'s protocol).
bool handedOver() {
    const char *pid = std::getenv("LISTEN_PID");
    const char *fds = std::getenv("LISTEN_FDS");
    return pid != nullptr && fds != nullptr && std::strtol(pid, nullptr, 10) == getpid() &&
           std::strtol(fds, nullptr, 10) >= 1;
}
}  // namespace

std::filesystem::path makePrivateDirectory(std::error_code &ec) {
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    // mkdtemp(3): a name no one else has, mode 0700.
    std::string pattern = (base / "rlx420d-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ec = std::error_code(errno, std::generic_category());
        return {};
    }
    return pattern;
}

std::string defaultConfigPath() {
    return "/etc/rlx420/rlx420d.conf";
}

bool adoptListeningSocket(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec) {
    using tcp = boost::asio::ip::tcp;
    if (!handedOver()) return false;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(kSystemdFirstFd, reinterpret_cast<sockaddr *>(&bound), &length);
    acceptor.assign(bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), kSystemdFirstFd, ec);
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return true;
}

void setListenOptions(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec) {
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

std::size_t roomForConnections(std::size_t connections) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return connections;
    const rlim_t wanted = static_cast<rlim_t>(connections) + kReserved;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return connections;
    return limit.rlim_cur > kReserved ? static_cast<std::size_t>(limit.rlim_cur - kReserved) : 1;
}

struct StopRequests::Watch {
    explicit Watch(boost::asio::io_context &io) : signals(io, SIGINT, SIGTERM) {
        signals.async_wait([&io](const boost::system::error_code &, int) { io.stop(); });
    }
    boost::asio::signal_set signals;
};

StopRequests::StopRequests(boost::asio::io_context &io) : watch_(std::make_unique<Watch>(io)) {}
StopRequests::~StopRequests() = default;

struct MemoryOutput::Buffer {
    char *data = nullptr;
    std::size_t size = 0;
    std::FILE *out = nullptr;
};

MemoryOutput::MemoryOutput() : buffer_(std::make_unique<Buffer>()) {
    buffer_->out = open_memstream(&buffer_->data, &buffer_->size);
}

MemoryOutput::~MemoryOutput() {
    if (buffer_->out != nullptr) std::fclose(buffer_->out);
    std::free(buffer_->data);
}

std::FILE *MemoryOutput::stream() const {
    return buffer_->out;
}

bool MemoryOutput::finish(std::string &bytes) {
    if (buffer_->out == nullptr) return false;
    const bool closed = std::fclose(std::exchange(buffer_->out, nullptr)) == 0;
    if (closed) bytes.assign(buffer_->data, buffer_->size);
    return closed;
}

int runProgram(int argc, char **argv, int (*program)(int, char **)) {
    return program(argc, argv);
}

}  // namespace rlx::web
