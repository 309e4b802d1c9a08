// ServedSocket.h: a listening Unix socket at a path, whose mode and group are set before anyone
// can connect, removed again when it goes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rlx::platform {

/// \brief Who may connect to a served socket.
struct SocketAccess {
    std::optional<unsigned> mode;     ///< permission bits, e.g. 0660; unset: what the umask leaves
    std::optional<unsigned> groupId;  ///< the socket's group; unset: the process's own
};

/// \brief Permission bits written in octal ("0660", "660"); nullopt for anything else or for
/// bits beyond 0777.
std::optional<unsigned> parseSocketMode(std::string_view text);

/// \brief The ID of a group given by name or by number; nullopt when the system knows no such
/// group.
std::optional<unsigned> findGroup(const std::string &nameOrNumber);

/// \brief Owns a listening socket and the file that names it.
class ServedSocket {
public:
    /// \brief Listens at \p path with \p access, making its directory when missing. A stale
    /// socket at \p path (nobody listens on it) is replaced; a socket a server answers at, or
    /// any other file there, is left alone and the call fails.
    /// \param why set to the reason on failure
    /// \return nullptr on failure
    static std::unique_ptr<ServedSocket> listenAt(const std::string &path,
                                                  const SocketAccess &access, std::string &why);
    ~ServedSocket();
    ServedSocket(const ServedSocket &) = delete;
    ServedSocket &operator=(const ServedSocket &) = delete;

    int fd() const { return fd_; }

private:
    ServedSocket(std::string path, int fd, dev_t device, ino_t inode)
        : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}

    std::string path_;
    int fd_;
    dev_t device_;
    ino_t inode_;
};

}  // namespace rlx::platform
