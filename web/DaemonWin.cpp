// DaemonWin.cpp: rlx420d.exe on Windows: its settings beside it or under %ProgramData%, Ctrl+C
// and the console closing, and running as a Windows service under the service control manager.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "web/Daemon.h"

namespace rlx::web {

namespace {
// Joins the program to Windows: it finds the settings file, turns requests to stop into
// io_context::stop() and runs the program directly or as a service. runProgram() parks the program
// and its arguments in file-level variables, which serviceMain() reads on the dispatcher's thread.
// Console events and service controls arrive on threads other than the one running the io_context
// and meet in requestStop(), where stopLock guards the target that StopRequests registers.
// MemoryOutput has a thread of its own, whose results are read after it is joined.
constexpr const char *kServiceName = "rlx420d";

std::filesystem::path programDirectory() {
    std::string path(MAX_PATH, '\0');
    // A path that does not fit is cut and the buffer's size returned, so a length equal to the
    // size means try again with twice the room: 260, 520 and so on up to 33280, after which the
    // answer is an empty path.
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::filesystem::path programDataDirectory() {
    char data[MAX_PATH + 1];
    const DWORD length = ::GetEnvironmentVariableA("ProgramData", data, sizeof data);
    // Zero means there is no value; a length of the buffer's size or more is the room a longer
    // value would need, with nothing usable in data.
    if (length == 0 || length >= sizeof data) return "C:\\ProgramData\\rlx420";
    return std::filesystem::path(std::string(data, length)) / "rlx420";
}

/// The io_context a stop request stops; a request before there is one is kept for it.
std::mutex stopLock;
boost::asio::io_context *stopTarget = nullptr;
bool stopRequested = false;

void requestStop() {
    // Held across stop(), so that ~Watch cannot clear the target, and its owner destroy the
    // io_context, while it is being stopped.
    const std::lock_guard<std::mutex> hold(stopLock);
    stopRequested = true;
    if (stopTarget != nullptr) stopTarget->stop();
}

BOOL WINAPI consoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            requestStop();
            return TRUE;
        default:
            return FALSE;
    }
}

// The service: the program and its command line, kept for ServiceMain, which the dispatcher
// calls on a thread of its own.
int (*serviceProgram)(int, char **) = nullptr;
std::vector<char *> serviceArguments;
SERVICE_STATUS_HANDLE serviceHandle = nullptr;
SERVICE_STATUS serviceStatus{};

void reportService(DWORD state, DWORD exitCode = 0) {
    serviceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    serviceStatus.dwCurrentState = state;
    // Stop controls are accepted while running and no longer once a stop is pending, so a second
    // one is not delivered during the shutdown.
    serviceStatus.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // The specific code is read when the Win32 code says so: an exit code of 3 is reported as
    // ERROR_SERVICE_SPECIFIC_ERROR with 3 beside it, 0 as NO_ERROR.
    serviceStatus.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    serviceStatus.dwServiceSpecificExitCode = exitCode;
    serviceStatus.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 10000;
    ::SetServiceStatus(serviceHandle, &serviceStatus);
}

DWORD WINAPI serviceControl(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            // Reported before the stop is requested: the other way round, serviceMain() could
            // report SERVICE_STOPPED first and this would overwrite it with a pending state.
            reportService(SERVICE_STOP_PENDING);
            requestStop();
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

/// A service has no console: its messages go to rlx420d.log beside its settings file. A process
/// started without standard handles has streams bound to no descriptor (-2), which freopen()
/// cannot reopen: the log is made descriptors 1 and 2, and the streams are bound to them.
void logBesideSettings(int argc, char **argv) {
    std::filesystem::path settings = defaultConfigPath();
    // Ends one short of argc so that argv[i + 1] exists; the last --config wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--config") == 0) settings = argv[i + 1];
    const std::string log = (settings.parent_path() / "rlx420d.log").string();
    const int fd = ::_open(log.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (fd < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // _dup2 returns 0 on success, not the new descriptor. Once both are bound, fd itself is no
    // longer needed.
    const bool bound = ::_dup2(fd, 1) == 0 && ::_dup2(fd, 2) == 0;
    ::_close(fd);
    if (!bound) return;
    stdout->_file = 1;
    stderr->_file = 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void WINAPI serviceMain(DWORD, LPSTR *) {
    // The vector ends with a nullptr that argc must not count, hence size() - 1.
    logBesideSettings(static_cast<int>(serviceArguments.size()) - 1, serviceArguments.data());
    // Comes before the first reportService(), which needs the handle.
    serviceHandle = ::RegisterServiceCtrlHandlerExA(kServiceName, serviceControl, nullptr);
    if (serviceHandle == nullptr) return;
    reportService(SERVICE_RUNNING);
    // Blocks for the service's whole life; a stop control makes it return by stopping the
    // program's io_context.
    const int exitCode =
        serviceProgram(static_cast<int>(serviceArguments.size()) - 1, serviceArguments.data());
    reportService(SERVICE_STOPPED, static_cast<DWORD>(exitCode));
}

}  // namespace

std::filesystem::path makePrivateDirectory(std::error_code &ec) {
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    // The user's own temporary directory, which other users cannot enter; a random name that
    // CreateDirectory refuses when it is taken.
    std::random_device random;
    // Another name is tried only when this one is taken; any other failure would repeat, so it
    // ends the loop with io_error.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "rlx420d-%08x%08x", random(), random());
        const std::filesystem::path directory = base / name;
        if (::CreateDirectoryA(directory.string().c_str(), nullptr)) return directory;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    ec = std::make_error_code(std::errc::io_error);
    return {};
}

std::size_t roomForConnections(std::size_t connections) {
    // Winsock sockets are not counted against a descriptor limit of the C runtime's.
    return connections;
}

std::string defaultConfigPath() {
    const auto directory = programDirectory();
    if (!directory.empty()) {
        const auto beside = directory / "rlx420d.conf";
        const DWORD attributes = ::GetFileAttributesA(beside.string().c_str());
        // A directory of that name does not count as a settings file.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return beside.string();
    }
    return (programDataDirectory() / "rlx420d.conf").string();
}

bool adoptListeningSocket(boost::asio::ip::tcp::acceptor &, boost::system::error_code &) {
    return false;
}

void setListenOptions(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec) {
    using Exclusive = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(Exclusive(true), ec);
}

struct StopRequests::Watch {
    explicit Watch(boost::asio::io_context &io) {
        {
            // Registering the target and looking for an earlier request under one lock leaves no
            // gap: a request comes before and is seen here, or after and finds the target.
            const std::lock_guard<std::mutex> hold(stopLock);
            stopTarget = &io;
            if (stopRequested) io.stop();
        }
        ::SetConsoleCtrlHandler(consoleEvent, TRUE);
    }
    ~Watch() {
        ::SetConsoleCtrlHandler(consoleEvent, FALSE);
        // A service control can still arrive after the console handler is removed; it then finds
        // no target and merely sets stopRequested.
        const std::lock_guard<std::mutex> hold(stopLock);
        stopTarget = nullptr;
    }
};

StopRequests::StopRequests(boost::asio::io_context &io) : watch_(std::make_unique<Watch>(io)) {}
StopRequests::~StopRequests() = default;

// The drain thread writes bytes and readFailed without a lock, so the owner may read them only
// after joining it.
struct MemoryOutput::Buffer {
    std::FILE *out = nullptr;
    std::string bytes;
    bool readFailed = false;
    std::thread drain;
};

MemoryOutput::MemoryOutput() : buffer_(std::make_unique<Buffer>()) {
    int ends[2];
    if (::_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) return;
    // The stream now owns the write end: closing it is what lets the reader see the end of the
    // data.
    buffer_->out = ::_fdopen(ends[1], "wb");
    if (buffer_->out == nullptr) {
        ::_close(ends[0]);
        ::_close(ends[1]);
        return;
    }
    // The writer blocks once the pipe is full: the thread takes the bytes as they come.
    buffer_->drain = std::thread([buffer = buffer_.get(), in = ends[0]] {
        char chunk[1 << 16];
        for (;;) {
            const int got = ::_read(in, chunk, sizeof chunk);
            // Zero means the write end was closed, the normal end.
            if (got == 0) break;
            if (got < 0) {
                buffer->readFailed = true;
                break;
            }
            buffer->bytes.append(chunk, static_cast<std::size_t>(got));
        }
        ::_close(in);
    });
}

MemoryOutput::~MemoryOutput() {
    // Must come before the join, since the thread runs until the write end closes.
    if (buffer_->out != nullptr) std::fclose(buffer_->out);
    if (buffer_->drain.joinable()) buffer_->drain.join();
}

std::FILE *MemoryOutput::stream() const {
    return buffer_->out;
}

bool MemoryOutput::finish(std::string &bytes) {
    if (buffer_->out == nullptr) return false;
    // The exchange leaves nullptr behind, so neither the destructor nor a second finish() closes
    // the stream again; the second call returns false.
    const bool closed = std::fclose(std::exchange(buffer_->out, nullptr)) == 0;
    buffer_->drain.join();
    if (!closed || buffer_->readFailed) return false;
    bytes = std::move(buffer_->bytes);
    return true;
}

int runProgram(int argc, char **argv, int (*program)(int, char **)) {
    if (argc < 2 || std::strcmp(argv[1], "--service") != 0) return program(argc, argv);
    // The service's command line is the program's without --service.
    serviceProgram = program;
    // "rlx420d.exe --service --config x.conf" becomes "rlx420d.exe --config x.conf" plus the
    // closing nullptr: four entries, argc 3.
    serviceArguments.push_back(argv[0]);
    for (int i = 2; i < argc; ++i) serviceArguments.push_back(argv[i]);
    serviceArguments.push_back(nullptr);
    // A writable array, because the service table takes a non-const char pointer.
    char name[] = "rlx420d";
    SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
    // Blocks until the service has stopped; it fails at once when the service control manager did
    // not start the process.
    if (!::StartServiceCtrlDispatcherA(table)) {
        std::fprintf(stderr,
                     "rlx420d: --service is for the service control manager (error %lu); "
                     "install the service with sc create, or run rlx420d.exe without it\n",
                     ::GetLastError());
        return 1;
    }
    // Left there by serviceMain()'s last reportService().
    return static_cast<int>(serviceStatus.dwServiceSpecificExitCode);
}

}  // namespace rlx::web
