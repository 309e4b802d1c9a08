// link_recovery_test.cpp: after a command write runs out of time the unit link gets back in step:
// a late answer that came is skipped, one that has not come costs the connection, never the
// next command's answer; a reply that never comes ends its read at the read limit, and the link
// with it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "device/CDuplexScanner.h"
#include "platform/SocketLink.h"
#include "sim/Faults.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"
#include "usb/CEzUsbPort.h"

namespace rlx::test {
namespace {

// The library's limit is 10 s; the transport takes a shorter one so that the test need not wait.
constexpr int kWriteLimitMs = 150;
constexpr int kReadLimitMs = 300;
constexpr int kForeverMs = 600000;
constexpr std::uint32_t kStartRfid = 0xAA550C01;

/// Waits (boundedly) until \p done holds.
template <typename Done>
bool eventually(Done done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

struct LateCase {
    const char *name;
    int answerAfterMs;        ///< when the unit answers the write it swallowed
    bool nextAfterTheAnswer;  ///< the next command waits until that answer has gone out
    bool connectsAnew;        ///< the link gives up its connection and makes a new one
};

void PrintTo(const LateCase &c, std::ostream *os) {
    *os << c.name;
}

class LinkRecovery : public ScriptedDeviceTest, public ::testing::WithParamInterface<LateCase> {
protected:
    LinkRecovery() : ScriptedDeviceTest(kWriteLimitMs) {}
};

TEST_P(LinkRecovery, TheCommandsAfterATimedOutWriteGetTheirOwnAnswers) {
    const LateCase &c = GetParam();
    std::uint32_t chip = 0;
    ASSERT_EQ(device_->GetChipID(&chip), 0);  // the unit serves this connection by now
    const unsigned answeredBefore = server_->writeAnswers();
    const unsigned connectionsBefore = server_->connections();
    unit_.queueOut({16, c.answerAfterMs});
    EXPECT_EQ(device_->StartRFID(), -1);  // its write-failure result
    if (c.nextAfterTheAnswer) {
        ASSERT_TRUE(eventually([&] { return server_->writeAnswers() > answeredBefore; }));
    }
    for (const std::uint32_t chip : {0x1234u, 0x5678u}) {
        unit_.queueIn(le32({0, chip}));
        std::uint32_t got = 0;
        EXPECT_EQ(device_->GetChipID(&got), 0);
        EXPECT_EQ(got, chip);
    }
    EXPECT_EQ(server_->connections() - connectionsBefore, c.connectsAnew ? 1u : 0u);
    EXPECT_EQ(unit_.commands().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LinkRecovery,
    ::testing::Values(LateCase{"LateAnswerThatCameIsSkipped", 3 * kWriteLimitMs, true, false},
                      LateCase{"AnswerNotYetComeMeansANewConnection", kForeverMs, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LinkRecoveryVirtualUnit, AServedVirtualUnitKeepsItsStateAcrossTheNewConnection) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    CEzUsbPort port(platform::connectSocketLink(server.path()).link, kWriteLimitMs);
    CDuplexScanner device(port);
    const auto gray = le32({1, 8, 8, 8, 8});
    ASSERT_EQ(device.SetScanMode(gray.data()), 0);
    server.unit().addFault({sim::FaultKind::StallOut, kStartRfid, 0, 0, kForeverMs});
    EXPECT_EQ(device.StartRFID(), -1);
    std::vector<std::uint8_t> mode(20, 0xEE);
    EXPECT_EQ(device.GetScanMode(mode.data()), 0);
    EXPECT_EQ(mode, gray);
    std::uint32_t chip = 0;
    EXPECT_EQ(device.GetChipID(&chip), 0);
    EXPECT_EQ(chip, 0x420A5A01u);
    EXPECT_EQ(server.connections(), 2u);
    server.stop();
}

TEST(LinkRecoveryVirtualUnit, AHostThatSendsPartOfARequestHoldsUpNoOtherAndIsLetGo) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    server.setRequestLimit(std::chrono::milliseconds(200));
    ASSERT_TRUE(server.start());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server.path().c_str(), sizeof address.sun_path - 1);
    const int half = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(half, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::uint8_t head[2] = {1, 0};
    ASSERT_EQ(::send(half, head, sizeof head, MSG_NOSIGNAL), 2);
    // Another host is served meanwhile, and at once.
    CEzUsbPort port(platform::connectSocketLink(server.path()).link, kWriteLimitMs);
    CDuplexScanner device(port);
    std::uint32_t chip = 0;
    EXPECT_EQ(device.GetChipID(&chip), 0);
    EXPECT_EQ(chip, 0x420A5A01u);
    // The half request's connection is closed once its limit has passed.
    pollfd fd{half, POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 10000), 1) << "the connection was never closed";
    std::uint8_t byte = 0;
    EXPECT_EQ(::recv(half, &byte, 1, 0), 0);
    ::close(half);
    server.stop();
}

TEST(LinkReadLimit, AServedUnitThatGoesMuteFailsItsReadAtTheLimitAndTheLinkWithIt) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    CEzUsbPort port(platform::connectSocketLink(server.path()).link, kWriteLimitMs, kReadLimitMs);
    CDuplexScanner device(port);
    std::uint32_t chip = 0;
    ASSERT_EQ(device.GetChipID(&chip), 0);
    server.unit().addFault({sim::FaultKind::Mute, 0, 0, 0, 0});
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t status = 0xEEEE;
    EXPECT_NE(device.GetDeviceStatus(&status), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), kReadLimitMs - 10);
    EXPECT_LT(waited.count(), kReadLimitMs + 5000);
    EXPECT_EQ(status, 0xEEEEu);
    // Its reply may still come: the link is given up, not read one reply behind.
    EXPECT_NE(device.GetChipID(&chip), 0);
    EXPECT_EQ(port.Write(CmdHeader{}, 0, nullptr), 0);
    server.stop();
}

}  // namespace
}  // namespace rlx::test
