// FileIo.h: the companion library's own file access (plain POSIX; it shares no code with the
// scanner library, whose file layer it must not link).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace rlx::jpeg {

/// \brief Reads a whole regular file; nullopt when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string &path);

/// \brief A new file written under a temporary name next to its final one and renamed over it
/// by commit(); until then (or when commit fails) the temporary file is removed when the object
/// goes, so the final name only ever holds a complete file.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(std::string finalPath);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile &) = delete;
    AtomicOutputFile &operator=(const AtomicOutputFile &) = delete;

    /// The stream to write to; nullptr when no temporary file could be created.
    std::FILE *stream() const { return stream_; }
    /// Flushes, closes and renames; false when any step fails.
    bool commit();

private:
    std::string finalPath_;
    std::string tempPath_;
    std::FILE *stream_ = nullptr;
};

}  // namespace rlx::jpeg
