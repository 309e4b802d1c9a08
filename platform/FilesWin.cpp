// FilesWin.cpp: fixed paths on drive C: and whole-file I/O with the Win32 file API.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/Files.h"
#include "platform/ModuleWin.h"

namespace rlx::platform {

namespace {
/// Owns one Win32 file handle.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) ::CloseHandle(handle_);
    }
    Handle(Handle &&other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle &operator=(Handle &&other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    bool close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE handle_;
};

/// Opens an input file for reading; invalid unless it is a file on a disk (a pipe, a console or
/// a device is no input file, and a read of one could wait for ever).
Handle openDiskFile(const std::filesystem::path &file) {
    Handle in(::CreateFileA(file.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (in.valid() && ::GetFileType(in.get()) != FILE_TYPE_DISK)
        return Handle(INVALID_HANDLE_VALUE);
    return in;
}

bool writeAll(HANDLE out, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(out, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}
}  // namespace

std::filesystem::path driveCPath(std::string_view windowsPath) {
    // Tests keep drive C: clean with a directory of their own; hosts never set it, and the
    // files are then exactly where the paths say.
    const char *dir = std::getenv("RLX420_DRIVE_C");
    if (dir == nullptr || dir[0] == '\0') return std::string(windowsPath);
    std::string_view rest = windowsPath;
    if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
    return std::filesystem::path(dir) / std::string(rest);
}

std::vector<std::filesystem::path> settingsFiles(std::string_view name) {
    std::vector<std::filesystem::path> files;
    // The machine's settings first; those beside the DLL belong to the one application that
    // ships it, and override them.
    char data[MAX_PATH + 1];
    const DWORD length = ::GetEnvironmentVariableA("ProgramData", data, sizeof data);
    if (length > 0 && length < sizeof data)
        files.push_back(std::filesystem::path(std::string(data, length)) / "rlx420" / name);
    if (const auto beside = moduleDirectory(); !beside.empty()) files.push_back(beside / name);
    return files;
}

std::filesystem::path currentDirectoryFile(std::string_view name) {
    char directory[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryA(sizeof directory, directory);
    if (length == 0 || length >= sizeof directory) return {};
    std::string path(directory, length);
    if (path.back() != '\\') path += '\\';
    return path + std::string(name);
}

bool ensureParentDirectory(const std::filesystem::path &file) {
    std::error_code error;
    const auto parent = file.parent_path();
    if (parent.empty() || parent == file.root_path()) return true;
    std::filesystem::create_directories(parent, error);
    return std::filesystem::is_directory(parent, error);
}

void removeFile(const std::filesystem::path &file) {
    ::DeleteFileA(file.string().c_str());
}

bool appendText(const std::filesystem::path &file, std::string_view text) {
    ensureParentDirectory(file);
    Handle out(::CreateFileA(file.string().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) return false;
    return writeAll(out.get(), reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path &file,
                                                  std::size_t maxBytes) {
    const Handle in = openDiskFile(file);
    if (!in.valid()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    while (bytes.size() < maxBytes) {
        const DWORD want = static_cast<DWORD>(std::min(sizeof chunk, maxBytes - bytes.size()));
        DWORD got = 0;
        if (!::ReadFile(in.get(), chunk, want, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

bool isReadable(const std::filesystem::path &file) {
    return openDiskFile(file).valid();
}

bool isWritableDirectory(const std::filesystem::path &directory) {
    const DWORD attributes = ::GetFileAttributesA(directory.string().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool writeFileAtomic(const std::filesystem::path &file, std::span<const std::uint8_t> bytes) {
    if (!ensureParentDirectory(file)) return false;
    const std::string target = file.string();
    std::string temp;
    Handle out(INVALID_HANDLE_VALUE);
    // A name of its own beside the target: the process id and a counter keep writers apart.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
        temp = target + "." + std::to_string(::GetCurrentProcessId()) + "." +
               std::to_string(::InterlockedIncrement(&counter)) + ".tmp";
        out = Handle(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid() && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (!out.valid()) return false;
    const bool ok = writeAll(out.get(), bytes.data(), bytes.size()) && out.close() &&
                    ::MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        if (out.valid()) out.close();
        ::DeleteFileA(temp.c_str());
    }
    return ok;
}

}  // namespace rlx::platform
