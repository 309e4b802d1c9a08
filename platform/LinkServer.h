// LinkServer.h: the unit side of the unit link protocol, serving a handler on a Unix socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/ServedSocket.h"

namespace rlx::platform {

/// \brief How the unit answers one request.
struct LinkAnswer {
    std::uint32_t count = 0;  ///< OUT: bytes taken; IN: ignored (the data's size counts)
    int delayMs = 0;          ///< answer only after this long (never, if the host leaves first)
    bool disconnect = false;  ///< close the connection instead of answering
};

/// \brief The unit behind the socket. Called on the server's thread, one request at a time.
class LinkHandler {
public:
    virtual ~LinkHandler() = default;
    virtual LinkAnswer out(std::uint8_t pipe, std::span<const std::uint8_t> data) = 0;
    /// \brief Fills \p data with at most \p asked bytes to send back.
    virtual LinkAnswer in(std::uint8_t pipe, std::uint32_t asked,
                          std::vector<std::uint8_t> &data) = 0;
    /// \brief A connection opened (a new transport); a good moment to drop stale replies.
    virtual void connected() {}
};

/// \brief Listens on a socket path and serves its connections until stopped: every request is
/// answered whole, one at a time, whichever connection it comes on.
class LinkServer {
public:
    LinkServer(std::string socketPath, LinkHandler &handler, SocketAccess access = {});
    ~LinkServer();
    LinkServer(const LinkServer &) = delete;
    LinkServer &operator=(const LinkServer &) = delete;

    /// \brief Binds and starts serving on a thread of its own; false when it cannot bind.
    bool start();
    /// \brief Serves on the calling thread until stop() (from another thread or a signal);
    /// \p listening runs once the socket takes connections.
    bool run(const std::function<void()> &listening = nullptr);
    void stop();
    const std::string &path() const { return path_; }
    /// \brief Why start() or run() could not listen.
    const std::string &failure() const { return failure_; }
    /// Connections accepted so far.
    unsigned connections() const { return connections_; }
    /// Answers to OUT requests sent so far (a delayed one counts once it has gone out).
    unsigned writeAnswers() const { return writeAnswers_; }
    /// \brief How long a request may take to arrive once its first byte has, and an answer to
    /// be taken: a connection that takes longer is closed. Set before start() or run().
    void setRequestLimit(std::chrono::milliseconds limit) { requestLimit_ = limit; }

    /// The limit unless set otherwise: a host's own limit for one transfer.
    static constexpr std::chrono::milliseconds kRequestLimit{10000};

private:
    struct Connection {
        int fd = -1;
        std::vector<std::uint8_t> received;           ///< a request under way
        std::chrono::steady_clock::time_point begun;  ///< when its first byte came
    };

    bool bindSocket();
    void serve();
    /// \brief Takes what \p connection sent and answers each whole request; false when the
    /// connection is to close.
    bool receive(Connection &connection);
    bool answer(int fd, std::uint8_t kind, std::uint8_t pipe, std::uint32_t length,
                std::span<const std::uint8_t> data);
    bool waitOrStop(int milliseconds, int connectionFd);
    bool sendWithin(int fd, const std::uint8_t *data, std::size_t size);

    std::string path_;
    LinkHandler &handler_;
    SocketAccess access_;
    std::string failure_;
    std::unique_ptr<ServedSocket> socket_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> connections_{0};
    std::atomic<unsigned> writeAnswers_{0};
    std::chrono::milliseconds requestLimit_ = kRequestLimit;
    std::vector<std::uint8_t> reply_;
    std::thread thread_;
};

}  // namespace rlx::platform
