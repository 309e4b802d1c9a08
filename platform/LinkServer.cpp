// LinkServer.cpp: accept loop and request framing of the unit link protocol, unit side.
#include "platform/LinkServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/Log.h"
#include "platform/SocketIo.h"

namespace rlx::platform {

namespace {
constexpr std::uint32_t kMaxTransferBytes = 64u << 20;  // a sane bound on what a host may ask
constexpr std::string_view kTcpPrefix = "tcp:";

/// The port of a "tcp:PORT" path; nullopt for a Unix socket path.
std::optional<unsigned> tcpPort(const std::string &path) {
    if (!path.starts_with(kTcpPrefix)) return std::nullopt;
    const std::string digits = path.substr(kTcpPrefix.size());
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 65536;  // refused by the listen
    return static_cast<unsigned>(std::stoul(digits));
}
}  // namespace

LinkServer::LinkServer(std::string socketPath, LinkHandler &handler, SocketAccess access)
    : path_(std::move(socketPath)), handler_(handler), access_(access) {}

// The serving thread polls both the socket and wakeFd_, so stop() has to join it before either is
// closed.
LinkServer::~LinkServer() {
    stop();
    socket_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool LinkServer::bindSocket() {
    if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        failure_ = std::string("no event descriptor: ") + std::strerror(errno);
        return false;
    }
    const auto port = tcpPort(path_);
    socket_ = port ? ServedSocket::listenTcpLoopback(*port, failure_)
                   : ServedSocket::listenAt(path_, access_, failure_);
    if (!socket_) {
        log::debug(log::Category::Sim, "cannot listen on %s: %s", path_.c_str(), failure_.c_str());
        return false;
    }
    return true;
}

std::string LinkServer::unitName() const {
    if (socket_ && socket_->port() != 0) return "tcp:127.0.0.1:" + std::to_string(socket_->port());
    return "unix:" + path_;
}

bool LinkServer::start() {
    if (!bindSocket()) return false;
    // Binding has already happened on the caller's thread, so a failure is returned directly and
    // hosts can queue on the socket before serve() first polls.
    thread_ = std::thread([this] { serve(); });
    return true;
}

bool LinkServer::run(const std::function<void()> &listening) {
    if (!bindSocket()) return false;
    if (listening) listening();
    serve();
    return true;
}

void LinkServer::stop() {
    // Set before the write, so a loop woken by the event finds the flag. Nothing reads the event
    // back or clears the flag: each later poll on wakeFd_ returns at once, and a stopped server
    // does not serve again.
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
}

// True means the full delay passed and the answer is due; false means stop, a host that left or a
// failed poll, and the caller drops the connection. The time left is recomputed on each pass, so
// an interrupted poll does not lengthen the delay.
bool LinkServer::waitOrStop(int milliseconds, int connectionFd) {
    // A host that gave up on this answer and left must not keep the unit from the next one.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {connectionFd, POLLRDHUP, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        if ((fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
    }
    return false;
}

bool LinkServer::sendWithin(int fd, const std::uint8_t *data, std::size_t size) {
    // A host that stops reading its answer is dropped after the limit, or when the server stops.
    const auto deadline = std::chrono::steady_clock::now() + requestLimit_;
    while (size > 0 && !stopping_) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return size == 0;
}

void LinkServer::serve() {
    // Every connection is watched at once: a host that sits idle, or sends half a request and
    // no more, keeps no other host waiting. Each request is answered whole, one at a time.
    std::vector<Connection> connections;
    while (!stopping_) {
        std::vector<pollfd> fds{{socket_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (const Connection &c : connections) fds.push_back({c.fd, POLLIN, 0});
        const auto now = std::chrono::steady_clock::now();
        int waitMs = -1;
        for (const Connection &c : connections) {
            if (c.received.empty()) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                c.begun + requestLimit_ - now);
            const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count() + 1));
            waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
        }
        if (::poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) break;
        if (stopping_) break;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection &c = connections[i];
            const bool ready = (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (ready ? !receive(c)
                      : !c.received.empty() &&
                            std::chrono::steady_clock::now() >= c.begun + requestLimit_) {
                if (!ready)
                    log::debug(log::Category::Sim,
                               "a host sent part of a request and no more; "
                               "its connection is closed");
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection &c) { return c.fd < 0; });
        if ((fds[0].revents & POLLIN) != 0) {
            const int fd = ::accept4(socket_->fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // Every request waits for its answer: Nagle's delay would hold each small answer
                // back.
                if (socket_->port() != 0) {
                    const int noDelay = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
                }
                ++connections_;
                handler_.connected();
                connections.push_back({fd, {}, {}});
            }
        }
    }
    for (const Connection &c : connections) ::close(c.fd);
}

bool LinkServer::receive(Connection &connection) {
    std::uint8_t chunk[64 * 1024];
    const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    if (connection.received.empty()) connection.begun = std::chrono::steady_clock::now();
    connection.received.insert(connection.received.end(), chunk, chunk + n);
    // Answer every whole request received; a part of the next waits for the rest.
    std::size_t used = 0;
    while (!stopping_) {
        const std::span<const std::uint8_t> rest(connection.received.data() + used,
                                                 connection.received.size() - used);
        if (rest.size() < 8) break;
        const std::uint8_t kind = rest[0];
        const std::uint32_t length = getLe32(rest.data() + 4);
        if (length > kMaxTransferBytes || (kind != 1 && kind != 2)) return false;
        const std::size_t whole = 8 + (kind == 1 ? length : 0);
        if (rest.size() < whole) break;
        if (!answer(connection.fd, kind, rest[1], length, rest.subspan(8, whole - 8))) return false;
        used += whole;
    }
    connection.received.erase(connection.received.begin(),
                              connection.received.begin() + static_cast<std::ptrdiff_t>(used));
    if (!connection.received.empty() && used > 0)
        connection.begun = std::chrono::steady_clock::now();
    return true;
}

bool LinkServer::answer(int fd, std::uint8_t kind, std::uint8_t pipe, std::uint32_t length,
                        std::span<const std::uint8_t> data) {
    std::uint8_t count[4];
    if (kind == 1) {
        const LinkAnswer answer = handler_.out(pipe, data);
        if (answer.delayMs > 0 && !waitOrStop(answer.delayMs, fd)) return false;
        if (answer.disconnect) return false;
        putLe32(count, answer.count);
        if (!sendWithin(fd, count, sizeof count)) return false;
        ++writeAnswers_;
        return true;
    }
    reply_.clear();
    const LinkAnswer answer = handler_.in(pipe, length, reply_);
    if (answer.delayMs > 0 && !waitOrStop(answer.delayMs, fd)) return false;
    if (answer.disconnect) return false;
    if (reply_.size() > length) reply_.resize(length);
    putLe32(count, static_cast<std::uint32_t>(reply_.size()));
    return sendWithin(fd, count, sizeof count) && sendWithin(fd, reply_.data(), reply_.size());
}

}  // namespace rlx::platform
