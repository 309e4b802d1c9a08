// device_ops_test.cpp: device operations no export reaches (block read, idle wait, scan count).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "device/CDuplexScanner.h"
#include "support/Fixtures.h"
#include "usb/CEzUsbPort.h"

namespace rlx::test {
namespace {

// Calls the device object directly, below the exports, with a scripted unit supplying each reply.
// Replies are queued before the call and used in order, and the recorded commands then show what
// was sent and how often. The tests cover the block read with the two-word header it puts before
// the data, the polling wait, commands with their own failure results, and the scan mode the
// device remembers.
class DeviceOpsTest : public ScriptedDeviceTest {};

TEST_F(DeviceOpsTest, ReadScanBlockAsksForWholePacketsBeyondTheDataAndFillsItsHeader) {
    // The read asks for the next multiple of 512 strictly above n + 8. For 1015 that is 1023,
    // giving 1024; for 1016 the sum is exactly 1024, so a further packet is asked for, giving
    // 1536.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {1016, 1536}, {1015, 1024}, {504, 1024}, {10304, 10752}, {30912, 31232}, {0, 512},
    };
    for (const auto &[n, asked] : cases) {
        unit_.clear();
        // The data and its header's worth: fewer bytes than the rounded read asks for count.
        unit_.queueIn(std::vector<std::uint8_t>(n + 8, 0x5A));
        // Sized by the rounded read and not by n, with 8 bytes in front for the header.
        std::vector<std::uint8_t> block(8 + asked, 0xEE);
        EXPECT_EQ(device_->ReadScanBlock(block.data(), n), 1);
        const auto records = unit_.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].data, [&] {
            auto bytes = le32({0xAA550506, 4, n + 8, 0, n});
            return bytes;
        }());
        EXPECT_EQ(records[1].length, asked) << n;
        EXPECT_EQ(wordAt(block, 0), 0u);
        // The header's second word holds the data length requested, not the n + 8 bytes that
        // arrived.
        EXPECT_EQ(wordAt(block, 4), n);
    }
}

TEST_F(DeviceOpsTest, ReadScanBlockReportsAFailedReadInItsHeader) {
    std::vector<std::uint8_t> block(8 + 1024, 0xEE);
    unit_.queueInFailure();
    EXPECT_EQ(device_->ReadScanBlock(block.data(), 1000), 3);
    EXPECT_EQ(wordAt(block, 0), 3u);
    EXPECT_EQ(wordAt(block, 4), 0u);

    // With the port closed the command cannot be sent. That gives 1 instead of 3, and the header
    // is not written either.
    port_->Close();
    std::fill(block.begin(), block.end(), 0xEE);
    EXPECT_EQ(device_->ReadScanBlock(block.data(), 1000), 1);  // unsent: the block stays as it was
    EXPECT_EQ(block[0], 0xEE);
}

TEST_F(DeviceOpsTest, ReadScanBlockTakesABlockShorterThanItsDataAsAFailedRead) {
    // One byte, and one byte less than the 1000 requested. Both count as failed reads, whereas a
    // command's short status reply is accepted.
    for (const std::size_t sent : {std::size_t{1}, std::size_t{999}}) {
        unit_.clear();
        std::vector<std::uint8_t> block(8 + 1024, 0xEE);
        unit_.queueIn(std::vector<std::uint8_t>(sent, 0x5A));
        EXPECT_EQ(device_->ReadScanBlock(block.data(), 1000), 3) << sent;
        EXPECT_EQ(wordAt(block, 0), 3u);
        EXPECT_EQ(wordAt(block, 4), 0u);
    }
}

// Each reply is a status word followed by the value, and only the value decides: 1, 1, then 0
// makes three polls.
TEST_F(DeviceOpsTest, WaitUntilIdlePollsUntilTheDeviceStatusValueIsZero) {
    unit_.queueIn(le32({0, 1}));
    unit_.queueIn(le32({0, 1}));
    unit_.queueIn(le32({0, 0}));
    const auto start = std::chrono::steady_clock::now();
    device_->WaitUntilIdle();
    // The lower bound shows that the wait pauses between polls instead of spinning.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(unit_.commands().size(), 3u);
}

// A failed poll brings no new value, so it must not pass for idle after the busy 5. A third poll
// has to follow.
TEST_F(DeviceOpsTest, WaitUntilIdleKeepsWaitingAfterAFailedPollThatFollowedABusyOne) {
    unit_.queueIn(le32({0, 5}));
    unit_.queueInFailure();
    unit_.queueIn(le32({0, 0}));
    device_->WaitUntilIdle();
    EXPECT_EQ(unit_.commands().size(), 3u);
}

TEST_F(DeviceOpsTest, UnexportedCommandsUseTheirOwnCodesAndResults) {
    std::uint32_t count = 0;
    unit_.queueIn(le32({0, 41}));
    EXPECT_EQ(device_->GetScanCount(&count), 0);
    EXPECT_EQ(count, 41u);
    unit_.queueInFailure();
    EXPECT_EQ(device_->StartScan(), 3);
    // The same lost reply that gives 3 for StartScan gives 0 for BeginScan, so the two are not
    // interchangeable.
    unit_.queueInFailure();
    EXPECT_EQ(device_->BeginScan(), 0);
    EXPECT_EQ(device_->AbortCalib(), 0);
    const auto commands = unit_.commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(wordAt(commands[0], 0), 0xAA550101u);
    EXPECT_EQ(wordAt(commands[1], 0), 0xAA550501u);
    EXPECT_EQ(wordAt(commands[2], 0), 0xAA550501u);
    EXPECT_EQ(wordAt(commands[3], 0), 0xAA550402u);
}

TEST_F(DeviceOpsTest, SetScanModeKeepsTheRecordOnceTheUnitAnsweredWhateverItsStatus) {
    // The two records differ in both image modes, 16 and 16 against 7 and 8, so the checks can
    // tell which one was kept.
    const auto colour = le32({1, 16, 16, 16, 16});
    const auto gray = le32({1, 7, 16, 8, 16});
    // Status 5 is an error from the unit, but it is still an answer, so the gray record is kept.
    unit_.queueIn(le32({5}));
    EXPECT_EQ(device_->SetScanMode(gray.data()), 5);
    EXPECT_EQ(device_->scanMode().imageModeA, 7u);
    EXPECT_EQ(device_->scanMode().imageModeB, 8u);
    // Without an answer the colour record must not replace the gray one, and imageModeA stays 7.
    unit_.queueInFailure();
    EXPECT_EQ(device_->SetScanMode(colour.data()), 1);
    EXPECT_EQ(device_->scanMode().imageModeA, 7u);
}

}  // namespace
}  // namespace rlx::test
