// ServedSocket.cpp: binding a Unix socket with its access set before it can be reached.
#include "platform/ServedSocket.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Numbers.h"
#include "platform/Log.h"

namespace rlx::platform {

namespace {
namespace fs = std::filesystem;

constexpr int kBacklog = 4;
constexpr std::size_t kMaxPathBytes = sizeof(sockaddr_un::sun_path) - 1;

std::string withErrno(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

/// \brief A directory beside the socket's name that only this user can enter, where the socket
/// is bound and given its access; removed with whatever is left in it.
class PrivateDirectory {
public:
    explicit PrivateDirectory(const fs::path &parent) {
        std::string name = (parent / ".rlx420-XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr) path_ = std::move(name);
    }
    ~PrivateDirectory() {
        if (path_.empty()) return;
        ::unlink(socketPath().c_str());
        ::rmdir(path_.c_str());
    }
    PrivateDirectory(const PrivateDirectory &) = delete;
    PrivateDirectory &operator=(const PrivateDirectory &) = delete;
    bool made() const { return !path_.empty(); }
    std::string socketPath() const { return path_ + "/s"; }

private:
    std::string path_;
};
/// \brief True when nothing listens on the socket at \p path (its server is gone); false, with
/// \p why said, when a server answers there or it cannot be told.
bool staleSocket(const std::string &path, std::string &why) {
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (probe.get() < 0) {
        why = withErrno("cannot make a socket");
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    int rc = 0;
    while ((rc = ::connect(probe.get(), reinterpret_cast<sockaddr *>(&address), sizeof address)) !=
               0 &&
           errno == EINTR) {
    }
    if (rc != 0 && errno == ECONNREFUSED) return true;
    // A server answers, or is too busy to (EAGAIN), or the socket is not ours to try.
    why = rc == 0 || errno == EAGAIN
              ? "a server already answers at " + path + "; it is left as it is"
              : withErrno("cannot tell whether a server answers at " + path);
    return false;
}
}  // namespace

std::optional<unsigned> parseSocketMode(std::string_view text) {
    const auto mode = parseNumber<unsigned>(text, {.base = 8, .maxDigits = 4});
    if (!mode || *mode > 0777) return std::nullopt;
    return mode;
}

std::optional<unsigned> findGroup(const std::string &nameOrNumber) {
    if (nameOrNumber.empty()) return std::nullopt;
    if (nameOrNumber.find_first_not_of("0123456789") == std::string::npos)
        return parseNumber<unsigned>(nameOrNumber, {.maxDigits = 9});
    const long hint = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    group entry{};
    group *found = nullptr;
    int rc = 0;
    // The group's member list may not fit the suggested size; the size grows until it does.
    while ((rc = ::getgrnam_r(nameOrNumber.c_str(), &entry, buffer.data(), buffer.size(),
                              &found)) == ERANGE &&
           buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || found == nullptr) return std::nullopt;
    return static_cast<unsigned>(found->gr_gid);
}

std::unique_ptr<ServedSocket> ServedSocket::listenAt(const std::string &path,
                                                     const SocketAccess &access, std::string &why) {
    if (path.empty() || path.size() > kMaxPathBytes) {
        why = "a socket path must have 1 to " + std::to_string(kMaxPathBytes) + " bytes";
        return nullptr;
    }
    fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) parent = ".";
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        why = "cannot create the directory " + parent.string() + ": " + error.message();
        return nullptr;
    }
    // A stale socket from an earlier run is replaced; a live one, or anything else, is
    // somebody's.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            why = path + " exists and is not a socket; it is left as it is";
            return nullptr;
        }
        if (!staleSocket(path, why)) return nullptr;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            why = withErrno("cannot remove the stale socket " + path);
            return nullptr;
        }
    }

    // Bound where nobody else can reach it, given its group and mode there, listening, and only
    // then moved to its name: no one connects while its access is wider than asked, whatever
    // the umask, and without changing the umask under the process's other threads.
    PrivateDirectory scratch(parent);
    if (!scratch.made()) {
        why = withErrno("cannot make a private directory in " + parent.string());
        return nullptr;
    }
    const std::string scratchPath = scratch.socketPath();
    if (scratchPath.size() > kMaxPathBytes) {
        why = "the socket's directory name is too long to bind in (" + parent.string() + ")";
        return nullptr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, scratchPath.data(), scratchPath.size());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        why = withErrno("cannot make a socket");
        return nullptr;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        why = withErrno("cannot bind a socket in " + parent.string());
        return nullptr;
    }
    if (access.groupId && ::chown(scratchPath.c_str(), static_cast<uid_t>(-1),
                                  static_cast<gid_t>(*access.groupId)) != 0) {
        why = withErrno("cannot give the socket to group " + std::to_string(*access.groupId));
        return nullptr;
    }
    if (access.mode && ::chmod(scratchPath.c_str(), static_cast<mode_t>(*access.mode)) != 0) {
        why = withErrno("cannot set the socket's mode");
        return nullptr;
    }
    struct stat bound {};
    if (::listen(fd.get(), kBacklog) != 0 || ::lstat(scratchPath.c_str(), &bound) != 0) {
        why = withErrno("cannot listen");
        return nullptr;
    }
    // A link, unlike a rename, never replaces a server that took the name meanwhile.
    if (::link(scratchPath.c_str(), path.c_str()) != 0) {
        why = errno == EEXIST ? path + " was taken by another server meanwhile"
                              : withErrno("cannot put the socket at " + path);
        return nullptr;
    }
    log::debug(log::Category::Platform, "listening on %s (mode %04o)", path.c_str(),
               static_cast<unsigned>(bound.st_mode & 07777));
    return std::unique_ptr<ServedSocket>(
        new ServedSocket(path, fd.release(), bound.st_dev, bound.st_ino));
}

std::unique_ptr<ServedSocket> ServedSocket::listenTcpLoopback(unsigned port, std::string &why) {
    if (port > 65535) {
        why = "a TCP port is 0 to 65535";
        return nullptr;
    }
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        why = withErrno("cannot make a socket");
        return nullptr;
    }
    const int reuse = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), kBacklog) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        why = withErrno("cannot listen on 127.0.0.1 port " + std::to_string(port));
        return nullptr;
    }
    auto served = std::unique_ptr<ServedSocket>(new ServedSocket({}, fd.release(), 0, 0));
    served->port_ = ntohs(address.sin_port);
    log::debug(log::Category::Platform, "listening on 127.0.0.1:%u", served->port_);
    return served;
}

ServedSocket::~ServedSocket() {
    ::close(fd_);
    if (path_.empty()) return;  // a TCP port leaves no file behind
    // Another server may have taken the name since; its socket is not this one's to remove.
    struct stat now {};
    if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
        ::unlink(path_.c_str());
}

}  // namespace rlx::platform
