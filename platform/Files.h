// Files.h: file-system access for the library: fixed-path mapping, whole-file reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rlx::platform {

/// \brief Maps a fixed path such as "c:\calibrate.txt" to the drive-C directory
/// (RLX420_DRIVE_C, else $XDG_STATE_HOME/rlx420, else ~/.local/state/rlx420).
std::filesystem::path driveCPath(std::string_view windowsPath);

/// \brief The settings files called \p name, in the order they apply (a later one overrides an
/// earlier): /etc/rlx420/NAME, then the user's ($XDG_CONFIG_HOME/rlx420/NAME, else
/// ~/.config/rlx420/NAME); on Windows %ProgramData%\\rlx420\\NAME, then NAME beside the DLL.
std::vector<std::filesystem::path> settingsFiles(std::string_view name);

/// \brief \p name in the process's current directory; empty when that cannot be told.
std::filesystem::path currentDirectoryFile(std::string_view name);

/// \brief Creates the directory that holds \p file when it is missing; false when it cannot.
bool ensureParentDirectory(const std::filesystem::path &file);

/// \brief Deletes a file; a missing file is not an error.
void removeFile(const std::filesystem::path &file);

/// \brief Appends \p text to a file, creating it; false when the file cannot be opened.
bool appendText(const std::filesystem::path &file, std::string_view text);

/// \brief Reads at most \p maxBytes from the start of a regular file; nullopt when it cannot be
/// opened or read, or is not a regular file (a FIFO, a device, a directory).
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path &file,
                                                  std::size_t maxBytes = SIZE_MAX);

/// \brief True when the file is a regular file that can be opened for reading; never waits
/// (a FIFO is refused at once).
bool isReadable(const std::filesystem::path &file);

/// \brief True when \p directory is a directory this process may create files in.
bool isWritableDirectory(const std::filesystem::path &directory);

/// \brief Writes \p bytes as the whole new content of \p file: written to a temporary name in
/// the same directory and renamed over it, so a failure leaves no truncated file behind.
bool writeFileAtomic(const std::filesystem::path &file, std::span<const std::uint8_t> bytes);

}  // namespace rlx::platform
