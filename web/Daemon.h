// Daemon.h: how rlx420d meets the system it runs on: the settings file it reads when told none,
// a listening socket the service manager opened for it, the requests to stop, and running as a
// service. Daemon.cpp is the POSIX side (systemd), DaemonWin.cpp the Windows one.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace rlx::web {

/// \brief The settings file read when --config names none: /etc/rlx420/rlx420d.conf; on Windows
/// rlx420d.conf beside rlx420d.exe when there is one, else %ProgramData%\rlx420\rlx420d.conf.
std::string defaultConfigPath();

/// \brief Takes over the listening socket the service manager handed the program (systemd's
/// rlx420d.socket). \return false when none was handed over (\p acceptor is left alone).
bool adoptListeningSocket(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec);

/// \brief The options of the service's own listening socket, set before it binds: a restart
/// may bind at once while the last connections close (SO_REUSEADDR); on Windows the port is
/// the service's alone (SO_EXCLUSIVEADDRUSE: Windows' SO_REUSEADDR would let another program
/// bind it too).
void setListenOptions(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec);

/// \brief Makes room for \p connections open connections among the process's descriptors,
/// raising its own limit as far as it may (RLIMIT_NOFILE; Windows sets no such limit on
/// sockets). \return how many connections fit (at most \p connections), leaving descriptors for
/// the unit, the log and the service's own use.
std::size_t roomForConnections(std::size_t connections);

/// \brief While it lives, a request to stop the service stops \p io: SIGINT or SIGTERM; on
/// Windows Ctrl+C, the console closing, or the service control manager's stop.
class StopRequests {
public:
    explicit StopRequests(boost::asio::io_context &io);
    ~StopRequests();
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

/// \brief A stream whose bytes stay in memory, for a card's faces, which never reach the disk:
/// open_memstream(3); on Windows, which has none, a pipe that a thread drains.
class MemoryOutput {
public:
    MemoryOutput();
    ~MemoryOutput();
    MemoryOutput(const MemoryOutput &) = delete;
    MemoryOutput &operator=(const MemoryOutput &) = delete;
    /// \brief The stream to write to; nullptr when none could be made.
    std::FILE *stream() const;
    /// \brief Closes the stream and hands over what was written to it.
    /// \return false when there was no stream or closing it failed.
    bool finish(std::string &bytes);

private:
    struct Buffer;
    std::unique_ptr<Buffer> buffer_;
};

/// \brief Makes a new directory that only this process's user may enter, under the system's
/// temporary directory, for the files a companion library reads from disk (the chip's photo for
/// its decoder); the caller removes it. \return its path, or empty with \p ec set.
std::filesystem::path makePrivateDirectory(std::error_code &ec);

/// \brief Runs \p program with the command line, as the platform's service when the command line
/// asks for it (Windows: a first argument --service, under the service control manager, its
/// messages in rlx420d.log beside its settings file); otherwise calls it directly.
/// \return the program's exit code.
int runProgram(int argc, char **argv, int (*program)(int, char **));

}  // namespace rlx::web
