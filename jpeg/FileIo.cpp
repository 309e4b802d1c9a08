// FileIo.cpp: whole-file reads and write-then-rename output with POSIX calls.
#include "FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace rlx::jpeg {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

constexpr int kTempNameAttempts = 16;
std::atomic<unsigned> g_tempCounter{0};

}  // namespace

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string &path) {
    // Opened without waiting: a FIFO would hold the caller until somebody writes to it. Only
    // a regular file is a bitmap file.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A file that shrank while being read is taken as what could be read.
    bytes.resize(done);
    return bytes;
}

AtomicOutputFile::AtomicOutputFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    // Created exclusively with the permissions any new file gets (0666 less the umask); the
    // process id and a counter keep concurrent conversions apart.
    for (int attempt = 0; attempt < kTempNameAttempts && stream_ == nullptr; ++attempt) {
        // snprintf, not std::to_string: that one's digit table would be a unique symbol, which
        // keeps the library from ever being unloaded.
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()),
                      g_tempCounter++);
        tempPath_ = finalPath_ + suffix;
        Descriptor fd(::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        stream_ = ::fdopen(fd.get(), "wb");
        if (stream_ == nullptr) {
            ::unlink(tempPath_.c_str());
            break;
        }
        fd.release();
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        ::unlink(tempPath_.c_str());
    }
}

bool AtomicOutputFile::commit() {
    if (stream_ == nullptr) return false;
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (written && closed && std::rename(tempPath_.c_str(), finalPath_.c_str()) == 0) return true;
    ::unlink(tempPath_.c_str());
    return false;
}

}  // namespace rlx::jpeg
