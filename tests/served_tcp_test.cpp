// served_tcp_test.cpp: a virtual unit served on a TCP port of 127.0.0.1 (for Windows hosts under
// Wine) speaks the unit link protocol exactly as on a Unix socket, to this machine only, and the
// served program refuses a port that is none.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SocketIo.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

/// A TCP connection to 127.0.0.1:port, or -1.
int connectLoopback(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    // A failed connection closes its descriptor here, so the caller has nothing to release when it
    // gets -1.
    if (fd >= 0) ::close(fd);
    return -1;
}

unsigned portOf(const std::string &unitName) {
    const std::string prefix = "tcp:127.0.0.1:";
    if (unitName.rfind(prefix, 0) != 0) return 0;
    return static_cast<unsigned>(std::stoul(unitName.substr(prefix.size())));
}

TEST(ServedTcp, AFreePortServesTheLinkProtocol) {
    // Port 0 lets the system choose a free port; the number is known only after start(), from
    // unitName().
    sim::UnitServer server("tcp:0");
    ASSERT_TRUE(server.start()) << server.failure();
    const unsigned port = portOf(server.unitName());
    ASSERT_NE(port, 0u) << server.unitName();
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);

    // GetDeviceStatus (0xAA550201): 16 header bytes out on pipe 0, its reply asked for as 512.
    const std::uint8_t request[] = {1, 0, 0, 0, 16, 0, 0, 0, 0x01, 0x02, 0x55, 0xAA,
                                    0, 0, 0, 0, 8,  0, 0, 0, 0,    0,    0,    0};
    // 24 bytes go out: 8 of framing, with the length 16 in little-endian order, then the 16 header
    // bytes.
    ASSERT_TRUE(platform::sendAll(fd, request, sizeof request));
    std::uint8_t count[4];
    ASSERT_EQ(platform::recvAll(fd, count, 4, std::nullopt), platform::RecvResult::Ok);
    // The answer counts the 16 payload bytes only, not the 8 bytes of framing before them.
    EXPECT_EQ(platform::getLe32(count), 16u);
    // The bytes 0, 2, 0, 0 are 512 in little-endian order, the most the reply may hold.
    const std::uint8_t in[] = {2, 2, 0, 0, 0, 2, 0, 0};
    ASSERT_TRUE(platform::sendAll(fd, in, sizeof in));
    ASSERT_EQ(platform::recvAll(fd, count, 4, std::nullopt), platform::RecvResult::Ok);
    const std::uint32_t replyBytes = platform::getLe32(count);
    // Both bounds are checked before the count sizes the buffer; the lower one also covers the
    // status word read below.
    ASSERT_GE(replyBytes, 8u);
    ASSERT_LE(replyBytes, 512u);
    std::vector<std::uint8_t> reply(replyBytes);
    ASSERT_EQ(platform::recvAll(fd, reply.data(), replyBytes, std::nullopt),
              platform::RecvResult::Ok);
    EXPECT_EQ(platform::getLe32(reply.data()), 0u) << "the unit's status word";
    ::close(fd);
    EXPECT_EQ(server.connections(), 1u);
    server.stop();
}

TEST(ServedTcp, ABusyOrImpossiblePortIsRefusedWithItsReason) {
    sim::UnitServer first("tcp:0");
    ASSERT_TRUE(first.start()) << first.failure();
    // The first server must still be running here, as it is what makes the port busy.
    sim::UnitServer second("tcp:" + std::to_string(portOf(first.unitName())));
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.failure().find("cannot listen on 127.0.0.1 port"), std::string::npos)
        << second.failure();
    // Ports end at 65535. Cut to 16 bits, 70000 would become 4464, a usable port, so the number
    // has to be refused before it is narrowed.
    sim::UnitServer impossible("tcp:70000");
    EXPECT_FALSE(impossible.start());
    EXPECT_FALSE(impossible.failure().empty());
    first.stop();
}

TEST(ServedTcp, TheToolRefusesAPortThatIsNone) {
    const TempDir dir;
    for (const char *port : {"70000", "http", "-1", "''"}) {
        // Too large, not a number, negative or empty: each must end with exit code 2.
        const ToolRun r = runTool(std::string("serve --tcp ") + port, dir);
        EXPECT_EQ(r.exitCode, 2) << port;
    }
    // Giving no place to serve at ends the same way, and the message has to name the option.
    const ToolRun neither = runTool("serve", dir);
    EXPECT_EQ(neither.exitCode, 2);
    EXPECT_NE(neither.err.find("--tcp"), std::string::npos) << neither.err;
}

}  // namespace
}  // namespace rlx::test
