// Files.cpp: fixed-path mapping and whole-file I/O on POSIX.
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace rlx::platform {

namespace {
// An empty RLX420_DRIVE_C or XDG_STATE_HOME counts as unset. RLX420_DRIVE_C is used as it stands,
// while the other two choices get "rlx420" appended; without HOME the path becomes relative to the
// current directory.
std::filesystem::path driveCDirectory() {
    if (const char *dir = std::getenv("RLX420_DRIVE_C"); dir != nullptr && dir[0] != '\0')
        return dir;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] != '\0')
        return std::filesystem::path(state) / "rlx420";
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "rlx420";
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the
    // caller.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};
/// \brief Opens an input for reading; -1 unless it is a regular file. The open itself must not
/// block: a FIFO would hold the caller until somebody writes to it, and a device or a directory
/// is no input file however it reads.
int openRegularFile(const std::filesystem::path &file) {
    FdGuard fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // The type is checked on the open descriptor, not on the path, so the answer holds for the
    // very file that will be read.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    // Reads of a regular file never wait anyway; clearing the flag keeps them plain.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return fd.release();
}
}  // namespace

std::filesystem::path driveCPath(std::string_view windowsPath) {
    std::string_view rest = windowsPath;
    // "c:\calibrate.txt" loses "c:", turns into "/calibrate.txt" and ends as "calibrate.txt" below
    // the drive-C directory. The drive letter itself is not looked at.
    if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
    std::string relative;
    for (char c : rest) relative.push_back(c == '\\' ? '/' : c);
    while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
    return driveCDirectory() / relative;
}

std::vector<std::filesystem::path> settingsFiles(std::string_view name) {
    std::vector<std::filesystem::path> files{std::filesystem::path("/etc/rlx420") / name};
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    // Relative directories are no one's settings: they would follow the current directory.
    if (config != nullptr && config[0] == '/')
        files.push_back(std::filesystem::path(config) / "rlx420" / name);
    else if (home != nullptr && home[0] == '/')
        files.push_back(std::filesystem::path(home) / ".config" / "rlx420" / name);
    return files;
}

std::filesystem::path currentDirectoryFile(std::string_view name) {
    std::error_code error;
    const auto directory = std::filesystem::current_path(error);
    if (error) return {};
    return directory / name;
}

bool ensureParentDirectory(const std::filesystem::path &file) {
    std::error_code error;
    const auto parent = file.parent_path();
    // A bare file name lies in the current directory, so there is nothing to create.
    if (parent.empty()) return true;
    std::filesystem::create_directories(parent, error);
    // Success is judged by the directory being there afterwards, so one that already existed
    // counts too.
    return std::filesystem::is_directory(parent, error);
}

void removeFile(const std::filesystem::path &file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

bool appendText(const std::filesystem::path &file, std::string_view text) {
    // The result can be ignored: without the directory, fopen fails and reports it.
    ensureParentDirectory(file);
    FilePtr out(std::fopen(file.c_str(), "a"));
    if (!out) return false;
    return std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path &file,
                                                  std::size_t maxBytes) {
    const FdGuard in(openRegularFile(file));
    if (in.get() < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    // Reads until end of file or the limit, without relying on a reported size. With maxBytes
    // 100000, full reads ask for 65536 and then 34464 bytes; a limit of 0 gives an empty vector,
    // not nullopt.
    while (bytes.size() < maxBytes) {
        const std::size_t want = std::min(sizeof chunk, maxBytes - bytes.size());
        const ssize_t got = ::read(in.get(), chunk, want);
        if (got < 0 && errno == EINTR) continue;
        // A read error drops the chunks already gathered, so a caller does not take a part for the
        // whole.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

bool isWritableDirectory(const std::filesystem::path &directory) {
    struct stat info {};
    // Creating an entry in a directory takes both write and search permission.
    return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(directory.c_str(), W_OK | X_OK) == 0;
}

bool isReadable(const std::filesystem::path &file) {
    const FdGuard in(openRegularFile(file));
    return in.get() >= 0;
}

bool writeFileAtomic(const std::filesystem::path &file, std::span<const std::uint8_t> bytes) {
    if (!ensureParentDirectory(file)) return false;
    // Made with the mode an ordinary fopen gives, the umask applied by the kernel: learning the
    // umask would mean changing it for a moment under the process's other threads.
    std::string temp;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made < 0; ++attempt) {
        static std::atomic<unsigned> g_serial{0};
        temp = file.string() + ".part-" + std::to_string(::getpid()) + "-" +
               std::to_string(g_serial++);
        made = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made < 0 && errno != EEXIST) return false;
    }
    FdGuard fd(made);
    if (fd.get() < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && ::close(fd.release()) == 0 &&
                    std::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace rlx::platform
