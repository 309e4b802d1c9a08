// served_socket_test.cpp: a served unit's socket has the mode and group asked for, whatever the
// umask, lands in a directory made for it, never replaces a file that is not a socket, and goes
// when its server goes.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServedSocket.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

using platform::findGroup;
using platform::parseSocketMode;
using platform::ServedSocket;
using platform::SocketAccess;

// Checks how socket modes and groups are parsed, then makes real Unix sockets in temporary
// directories and judges them from outside, by their file status and by connecting. A ServedSocket
// owns its name in the file system: the name is there while the object lives and goes with it, so
// each test holds on to the object for as long as it needs the socket. A refused path gives a null
// pointer, with the reason left in a string the caller passes.
struct ModeCase {
    const char *text;
    std::optional<unsigned> mode;
};

TEST(SocketMode, IsOctalPermissionBitsOnly) {
    // Octal digits are not enough, since anything above 0777 is refused: 01777 carries the sticky
    // bit, 4755 and 06600 the set-ID bits. The optional keeps "0", a valid mode with no
    // permissions, apart from a text that is no mode.
    const ModeCase cases[] = {
        {"0660", 0660u},
        {"660", 0660u},
        {"0600", 0600u},
        {"0", 0u},
        {"0777", 0777u},
        {"", std::nullopt},
        {"8", std::nullopt},
        {"0o660", std::nullopt},
        {"01777", std::nullopt},
        {"4755", std::nullopt},
        {"-660", std::nullopt},
        {"06600", std::nullopt},
        {"rw-rw----", std::nullopt},
    };
    for (const ModeCase &c : cases) EXPECT_EQ(parseSocketMode(c.text), c.mode) << c.text;
}

TEST(SocketGroup, IsFoundByNameOrNumber) {
    const gid_t own = ::getgid();
    EXPECT_EQ(findGroup(std::to_string(own)), own);
    // A group id need not have an entry in the group database, in a container for instance; the
    // lookup by name is then left out.
    if (const group *entry = ::getgrgid(own); entry != nullptr) {
        EXPECT_EQ(findGroup(entry->gr_name), own);
    }
    EXPECT_EQ(findGroup("rlx420-no-such-group"), std::nullopt);
    EXPECT_EQ(findGroup(""), std::nullopt);
}

/// A group other than the process's own that it may give a file to: any group for root, else
/// one of its supplementary groups; nullopt when it has none.
std::optional<gid_t> anotherGroup() {
    // Root may give a file to any numeric id, whether or not a group of that id is listed.
    if (::geteuid() == 0) return 65534;
    // Called with size 0, getgroups only returns how many groups there are; the second call fills
    // the list.
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    // The effective group is passed over because a new file normally gets it anyway, and the test
    // would then prove nothing.
    for (int i = 0; i < count; ++i)
        if (const gid_t g = groups[static_cast<std::size_t>(i)]; g != ::getegid()) return g;
    return std::nullopt;
}

// True only if something listens at the path: a socket file left without a listener refuses the
// connection. The server need not call accept, since the kernel completes the connection from its
// queue.
bool accepts(const std::filesystem::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array into a zeroed struct keeps the terminating zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

struct AccessCase {
    const char *name;
    mode_t umask;
    std::optional<unsigned> mode;
    unsigned expectedMode;
};

TEST(ServedSocket, HasTheModeAskedForWhateverTheUmask) {
    // Each mask is picked so that the wrong handling shows. Under 077 a plain 0660 would shrink to
    // 0600, so the first case passes only if the mode is set regardless of the mask. With no mode
    // given, 0777 less the mask 027 leaves 0750.
    const AccessCase cases[] = {
        {"group may connect, under a strict umask", 077, 0660u, 0660},
        {"owner only, under an open umask", 0, 0600u, 0600},
        {"everybody", 022, 0666u, 0666},
        {"no mode: what the umask leaves", 027, std::nullopt, 0750},
    };
    for (const AccessCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the mask changes, so the directory's own permissions do not vary with the
        // case.
        TempDir dir;
        const std::string path = (dir / "unit.sock").string();
        ScopedUmask mask(c.umask);
        std::string why;
        const auto socket = ServedSocket::listenAt(path, SocketAccess{c.mode, std::nullopt}, why);
        ASSERT_NE(socket, nullptr) << why;
        // lstat describes the name itself and would not follow a symbolic link put in its place.
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // The mask 07777 takes in the set-ID and sticky bits, so a stray one fails the comparison
        // as well.
        EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
        EXPECT_TRUE(accepts(path));
        // Only the socket is left where it was made: no private directory stays behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST(ServedSocket, BelongsToTheGroupAskedFor) {
    const std::optional<gid_t> other = anotherGroup();
    if (!other) GTEST_SKIP() << "the process belongs to no second group";
    TempDir dir;
    const std::string path = (dir / "unit.sock").string();
    std::string why;
    const auto socket = ServedSocket::listenAt(path, SocketAccess{0660u, *other}, why);
    ASSERT_NE(socket, nullptr) << why;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, *other);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
}

TEST(ServedSocket, MakesItsMissingDirectories) {
    TempDir dir;
    // Neither run nor run/rlx420 exists yet, so two levels have to be made.
    const auto path = dir / "run" / "rlx420" / "unit.sock";
    std::string why;
    const auto socket = ServedSocket::listenAt(path.string(), {}, why);
    ASSERT_NE(socket, nullptr) << why;
    EXPECT_TRUE(accepts(path));
}

TEST(ServedSocket, LeavesAFileThatIsNotASocketAlone) {
    TempDir dir;
    const auto path = dir / "notes.txt";
    std::ofstream(path) << "keep me\n";
    std::string why;
    EXPECT_EQ(ServedSocket::listenAt(path.string(), {}, why), nullptr);
    EXPECT_NE(why.find("is not a socket"), std::string::npos) << why;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // The old content proves the file was neither truncated nor replaced, and the count below that
    // the refused attempt left nothing beside it.
    EXPECT_EQ(line, "keep me");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ServedSocket, ReplacesAStaleSocketAndIsRemovedWhenItGoes) {
    TempDir dir;
    const std::string path = (dir / "unit.sock").string();
    std::string why;
    // A socket whose server has gone without removing it (a crash, SIGKILL).
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // bind creates the file and closing the descriptor does not remove it. What stays is a
        // socket name that nobody answers at.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    }
    auto socket = ServedSocket::listenAt(path, {}, why);
    ASSERT_NE(socket, nullptr) << why;
    EXPECT_TRUE(accepts(path));
    socket.reset();
    // symlink_status looks at the name without following it, so even a dangling link left there
    // would count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

TEST(ServedSocket, LeavesTheSocketOfAServerThatTookItsNameSince) {
    TempDir dir;
    const std::string path = (dir / "unit.sock").string();
    std::string why;
    auto first = ServedSocket::listenAt(path, {}, why);
    ASSERT_NE(first, nullptr) << why;
    // Someone removed the first one's name, and a second server listens there now.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    auto second = ServedSocket::listenAt(path, {}, why);
    ASSERT_NE(second, nullptr) << why;
    // The path now names a different socket from the one this object made. Unlinking by path alone
    // would cut off the second server, which still runs.
    first.reset();
    EXPECT_TRUE(accepts(path)) << "the first server removed the second one's socket";
}

TEST(ServedSocket, RefusesTheNameOfASocketAServerAnswersAt) {
    TempDir dir;
    const std::string path = (dir / "unit.sock").string();
    std::string why;
    auto first = ServedSocket::listenAt(path, {}, why);
    ASSERT_NE(first, nullptr) << why;
    EXPECT_EQ(ServedSocket::listenAt(path, {}, why), nullptr);
    EXPECT_NE(why.find("a server already answers at " + path), std::string::npos) << why;
    // The refused attempt must not have disturbed the running server.
    EXPECT_TRUE(accepts(path));
    first.reset();
    // Once its server is gone, the name is free again.
    EXPECT_NE(ServedSocket::listenAt(path, {}, why), nullptr) << why;
}

TEST(ServedSocket, RefusesAPathTooLongForASocket) {
    TempDir dir;
    std::string why;
    // The file name alone is 120 bytes, more than the 108 that sun_path holds on Linux, whatever
    // the temporary directory is called.
    EXPECT_EQ(ServedSocket::listenAt((dir / std::string(120, 'x')).string(), {}, why), nullptr);
    EXPECT_NE(why.find("bytes"), std::string::npos) << why;
    EXPECT_EQ(ServedSocket::listenAt("", {}, why), nullptr);
}

}  // namespace
}  // namespace rlx::test
