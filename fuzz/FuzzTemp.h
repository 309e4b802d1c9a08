// FuzzTemp.h: a scratch directory for the files a fuzz target's calls write.
#pragma once

#include <filesystem>

namespace rlx::fuzz {

/// \brief Makes a fresh directory (in memory where /dev/shm exists), points the fixed files
/// (RLX420_DRIVE_C) and the companion libraries (RLX420_SYSTEM_DIR, left empty) at it and
/// removes it when the process exits. \return its path.
const std::filesystem::path &useScratchDirectory();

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
