// platform_files_test.cpp: a file written whole gets the mode an ordinary open gives it, and the
// writing never changes the umask under the process's other threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/Fixtures.h"

namespace {
std::atomic<bool> g_watching{false};
std::atomic<int> g_umaskChanges{0};
}  // namespace

// Every umask change in the process passes here while a test watches: the library's own calls
// included, as the executable's definition comes before the C library's.
extern "C" mode_t umask(mode_t mask) __THROW {
    const auto old = static_cast<mode_t>(::syscall(SYS_umask, mask));
    if (g_watching && old != mask) ++g_umaskChanges;
    return old;
}

namespace rlx::test {
namespace {

mode_t modeOf(const std::filesystem::path &file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(FileWrite, GivesTheModeTheUmaskLeaves) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    for (const auto &[mask, expected] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        TempDir dir;
        ASSERT_TRUE(platform::writeFileAtomic(dir / "out.bin", bytes));
        EXPECT_EQ(modeOf(dir / "out.bin"), expected);
        EXPECT_EQ(platform::readFile(dir / "out.bin", 16), bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << "a temporary file was left beside it";
    }
}

TEST(FileWrite, NeverChangesTheUmaskUnderTheProcesssOtherThreads) {
    // A file another thread of the host makes while the umask is changed gets the wrong mode;
    // the moment is too short to catch reliably, so the test counts the changes themselves.
    ScopedUmask umask(022);
    TempDir dir;
    g_umaskChanges = 0;
    g_watching = true;
    EXPECT_TRUE(platform::writeFileAtomic(dir / "out.bin", std::vector<std::uint8_t>(16, 0xA5)));
    g_watching = false;
    EXPECT_EQ(g_umaskChanges, 0);
}

}  // namespace
}  // namespace rlx::test
