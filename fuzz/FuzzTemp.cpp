// FuzzTemp.cpp: the fuzz targets' scratch directory.
#include "FuzzTemp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace rlx::fuzz {

namespace {
// Gives the process one scratch directory and lets a run work inside it. The first
// useScratchDirectory call creates it and registers its removal at exit; later calls return the
// stored path. InScratchDirectory objects share one descriptor of the start directory to find
// their way back.
std::filesystem::path g_scratch;
int g_startDirectory = -1;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}
}  // namespace

const std::filesystem::path &useScratchDirectory() {
    if (!g_scratch.empty()) return g_scratch;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    std::string pattern = (base / "rlx420-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("scratch directory");
        std::exit(1);
    }
    g_scratch = pattern;
    ::setenv("RLX420_DRIVE_C", pattern.c_str(), 1);
    ::setenv("RLX420_SYSTEM_DIR", pattern.c_str(), 1);
    std::atexit(removeScratch);
    return g_scratch;
}

void writeScratchFile(const std::filesystem::path &file, std::span<const std::uint8_t> bytes) {
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose runs first so the file is closed even after a short write; buffered bytes may fail
    // only here.
    if (std::fclose(out) != 0 || !written) std::abort();
}

InScratchDirectory::InScratchDirectory() {
    // Must be opened before the first chdir, or the destructor would return to the scratch
    // directory.
    if (g_startDirectory < 0) g_startDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_startDirectory < 0 || ::chdir(useScratchDirectory().c_str()) != 0) std::abort();
}

InScratchDirectory::~InScratchDirectory() {
    if (::fchdir(g_startDirectory) != 0) std::abort();
}

}  // namespace rlx::fuzz
