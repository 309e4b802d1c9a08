// FuzzTemp.h: a scratch directory for the files a fuzz target's calls write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace rlx::fuzz {

/// \brief Makes a fresh directory (in memory where /dev/shm exists), points the fixed files
/// (RLX420_DRIVE_C) and the companion libraries (RLX420_SYSTEM_DIR, left empty) at it and
/// removes it when the process exits. \return its path.
const std::filesystem::path &useScratchDirectory();

/// \brief Writes \p bytes as the whole content of \p file; aborts the run when it cannot, since
/// the call under test would then read something else.
void writeScratchFile(const std::filesystem::path &file, std::span<const std::uint8_t> bytes);

/// \brief Makes the scratch directory the current one for one run, for the files calls write
/// there; the fuzzer's own relative paths (corpus, findings) need the old one between runs.
class InScratchDirectory {
public:
    InScratchDirectory();
    ~InScratchDirectory();
    InScratchDirectory(const InScratchDirectory &) = delete;
    InScratchDirectory &operator=(const InScratchDirectory &) = delete;
};

}  // namespace rlx::fuzz
