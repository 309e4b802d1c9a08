// LinkServer.cpp: accept loop and request framing of the unit link protocol, unit side.
#include "platform/LinkServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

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
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 65536;  // refused by the listen
    return static_cast<unsigned>(std::stoul(digits));
}
}  // namespace

LinkServer::LinkServer(std::string socketPath, LinkHandler &handler, SocketAccess access)
    : path_(std::move(socketPath)), handler_(handler), access_(access) {}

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
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
}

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

void LinkServer::serve() {
    while (!stopping_) {
        pollfd fds[2] = {{socket_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (stopping_) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(socket_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Every request waits for its answer: Nagle's delay would hold each small answer back.
        if (socket_->port() != 0) {
            const int noDelay = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        }
        ++connections_;
        handler_.connected();
        serveConnection(fd);
        ::close(fd);
    }
}

void LinkServer::serveConnection(int fd) {
    std::vector<std::uint8_t> data;
    while (!stopping_) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (stopping_) return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        std::uint8_t head[8];
        if (recvAll(fd, head, sizeof head, std::nullopt) != RecvResult::Ok) return;
        const std::uint8_t kind = head[0];
        const std::uint8_t pipe = head[1];
        const std::uint32_t length = getLe32(head + 4);
        if (length > kMaxTransferBytes || (kind != 1 && kind != 2)) return;
        LinkAnswer answer;
        std::uint8_t count[4];
        if (kind == 1) {
            data.resize(length);
            if (recvAll(fd, data.data(), length, std::nullopt) != RecvResult::Ok) return;
            answer = handler_.out(pipe, data);
            if (answer.delayMs > 0 && !waitOrStop(answer.delayMs, fd)) return;
            if (answer.disconnect) return;
            putLe32(count, answer.count);
            if (!sendAll(fd, count, sizeof count)) return;
            ++writeAnswers_;
        } else {
            data.clear();
            answer = handler_.in(pipe, length, data);
            if (answer.delayMs > 0 && !waitOrStop(answer.delayMs, fd)) return;
            if (answer.disconnect) return;
            if (data.size() > length) data.resize(length);
            putLe32(count, static_cast<std::uint32_t>(data.size()));
            if (!sendAll(fd, count, sizeof count) || !sendAll(fd, data.data(), data.size())) return;
        }
    }
}

}  // namespace rlx::platform
