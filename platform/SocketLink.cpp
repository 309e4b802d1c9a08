// SocketLink.cpp: library side of the unit link protocol (requests, counts, late responses).
#include "platform/SocketLink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Log.h"
#include "platform/SocketIo.h"

namespace rlx::platform {

namespace {
constexpr std::uint8_t kKindOut = 1;
constexpr std::uint8_t kKindIn = 2;
constexpr std::size_t kRequestHeaderBytes = 8;
constexpr std::size_t kCountBytes = 4;

/// What a failed connect's \p error says about the unit.
OpenFailure failureOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenFailure::AccessDenied;
        // No socket there, or something else there. A socket that refuses the connection was
        // served once; what became of its server is another failure.
        case ENOENT:
        case ENOTDIR:
        case ENOTSOCK:
        case EPROTOTYPE:
            return OpenFailure::NoSuchUnit;
        default:
            return OpenFailure::Io;
    }
}

/// A connected stream socket to \p path; -1 when no one listens there, and \p failure why.
int connectTo(const std::string &path, OpenFailure &failure) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        log::debug(log::Category::Link, "bad socket path '%s'", path.c_str());
        failure = OpenFailure::NoSuchUnit;
        return -1;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log::debug(log::Category::Link, "cannot make a socket: %s", std::strerror(errno));
        failure = OpenFailure::Io;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        failure = failureOf(errno);
        if (errno == EACCES || errno == EPERM)
            log::debug(log::Category::Link,
                       "permission denied connecting to %s: the socket's mode or group, or a "
                       "directory above it, keeps this user out (rlx420 serve --mode 0660 "
                       "--group GROUP serves it to a group)",
                       path.c_str());
        else
            log::debug(log::Category::Link, "cannot connect to %s: %s", path.c_str(),
                       std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

class SocketLink final : public UnitLink {
public:
    SocketLink(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~SocketLink() override { ::close(fd_); }

    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override {
        if (!backInStep()) return 0;
        std::vector<std::uint8_t> request(kRequestHeaderBytes + data.size());
        fillHeader(request.data(), kKindOut, pipe, static_cast<std::uint32_t>(data.size()));
        if (!data.empty())
            std::memcpy(request.data() + kRequestHeaderBytes, data.data(), data.size());
        if (!sendAll(fd_, request.data(), request.size())) return fail("send failed");
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::uint8_t count[kCountBytes];
        switch (recvAll(fd_, count, kCountBytes, deadline)) {
            case RecvResult::Ok:
                return getLe32(count);
            case RecvResult::TimedOut:
                // The unit may still answer; that answer comes before the next one.
                lateResponse_ = true;
                log::debug(log::Category::Link, "write not taken within %d ms", timeoutMs);
                return 0;
            case RecvResult::Closed:
                return fail("connection closed");
        }
        return 0;
    }

    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer) override {
        if (!backInStep()) return 0;
        std::uint8_t request[kRequestHeaderBytes];
        fillHeader(request, kKindIn, pipe, static_cast<std::uint32_t>(buffer.size()));
        if (!sendAll(fd_, request, sizeof request)) return fail("send failed");
        std::uint8_t countBytes[kCountBytes];
        if (recvAll(fd_, countBytes, kCountBytes, std::nullopt) != RecvResult::Ok)
            return fail("connection closed");
        const std::uint32_t count = getLe32(countBytes);
        if (count > buffer.size()) return fail("unit sent more than asked");
        if (recvAll(fd_, buffer.data(), count, std::nullopt) != RecvResult::Ok)
            return fail("connection closed mid-transfer");
        return count;
    }

private:
    static void fillHeader(std::uint8_t *out, std::uint8_t kind, std::uint8_t pipe,
                           std::uint32_t length) {
        out[0] = kind;
        out[1] = pipe;
        out[2] = 0;
        out[3] = 0;
        putLe32(out + 4, length);
    }

    /// Before a request: the answer of a write that ran out of time is skipped when it has come;
    /// when it has not, the connection is given up and made anew, so that the link is never
    /// one answer behind (the served unit keeps its state across connections).
    bool backInStep() {
        if (broken_) return false;
        if (!lateResponse_) return true;
        lateResponse_ = false;
        std::uint8_t count[kCountBytes];
        if (recvAll(fd_, count, kCountBytes, std::chrono::steady_clock::now()) == RecvResult::Ok) {
            log::debug(log::Category::Link, "late answer of a write skipped");
            return true;
        }
        log::debug(log::Category::Link, "late answer has not come: connecting anew");
        ::close(fd_);
        OpenFailure failure;
        fd_ = connectTo(path_, failure);
        if (fd_ < 0) {
            broken_ = true;
            return false;
        }
        return true;
    }

    std::size_t fail(const char *why) {
        log::debug(log::Category::Link, "link broken: %s", why);
        broken_ = true;
        return 0;
    }

    std::string path_;
    int fd_;
    bool broken_ = false;
    bool lateResponse_ = false;
};
}  // namespace

LinkOpening connectSocketLink(const std::string &socketPath) {
    OpenFailure failure = OpenFailure::Io;
    const int fd = connectTo(socketPath, failure);
    if (fd < 0) return openingFailed(failure);
    return {std::make_unique<SocketLink>(socketPath, fd), OpenFailure::Io};
}

}  // namespace rlx::platform
