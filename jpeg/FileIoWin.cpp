// FileIoWin.cpp: the companion's whole-file reads and write-then-rename output with the Win32 file
// API (MoveFileEx, since a rename there never replaces a file).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <utility>

#include "FileIo.h"

namespace rlx::jpeg {
namespace {

constexpr int kTempNameAttempts = 16;
std::atomic<unsigned> g_tempCounter{0};

}  // namespace

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string &path) {
    HANDLE in = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    LARGE_INTEGER size{};
    // Only a file on a disk is a bitmap file; a pipe or a device could hold the caller.
    if (::GetFileType(in) == FILE_TYPE_DISK && ::GetFileSizeEx(in, &size) && size.QuadPart >= 0 &&
        static_cast<unsigned long long>(size.QuadPart) < (1ull << 31)) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD got = 0;
            if (!::ReadFile(in, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                            nullptr) ||
                got == 0)
                break;
            done += got;
        }
        // A file that shrank while being read is taken as what could be read.
        bytes.resize(done);
        result = std::move(bytes);
    }
    ::CloseHandle(in);
    return result;
}

AtomicOutputFile::AtomicOutputFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    // Created exclusively; the process id and a counter keep concurrent conversions apart.
    for (int attempt = 0; attempt < kTempNameAttempts && stream_ == nullptr; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%lu.%u.tmp", ::GetCurrentProcessId(),
                      g_tempCounter++);
        tempPath_ = finalPath_ + suffix;
        const int fd = ::_open(tempPath_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                               _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        stream_ = ::_fdopen(fd, "wb");
        if (stream_ == nullptr) {
            ::_close(fd);
            ::DeleteFileA(tempPath_.c_str());
            break;
        }
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        ::DeleteFileA(tempPath_.c_str());
    }
}

bool AtomicOutputFile::commit() {
    if (stream_ == nullptr) return false;
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (written && closed &&
        ::MoveFileExA(tempPath_.c_str(), finalPath_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    ::DeleteFileA(tempPath_.c_str());
    return false;
}

}  // namespace rlx::jpeg
