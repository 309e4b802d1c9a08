// trace_test.cpp: the trace sink's exact lines.
#include <gtest/gtest.h>

#include <string>

#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Runs library calls against scripted replies and checks what reaches the trace file, mostly as
// one exact string, so an extra or missing line fails just as a wrong one does. Replies are queued
// just before the call that consumes them. Tracing goes on after the base fixture is set up and
// off before it is torn down.
class TraceTest : public ScriptedUnitTest {
protected:
    void SetUp() override {
        ScriptedUnitTest::SetUp();
        IO_SetTraceLog(1);
    }
    void TearDown() override {
        IO_SetTraceLog(0);
        ScriptedUnitTest::TearDown();
    }
    std::string traceText() {
        const auto bytes = readAll(dir_ / "wdrlusb.txt");
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(TraceTest, GetDeviceStatusWritesResultThenValueOnItsSecondLine) {
    unsigned value = 0;
    // The first word comes back as the result (0x0), the second as the value (0x7).
    unit_.queueIn(le32({0, 7}));
    IO_GetDeviceStatus(&value);
    EXPECT_EQ(traceText(),
              "{GetDeviceStatus}:Return the ret_status from the usb device 0x0\r\n"
              "\t\t\t\t" +
                  std::string(31, ' ') + "Return the status from the usb device 0x7\r\n\n");
}

TEST_F(TraceTest, CommandsShareTheirFormatsAndSomeWriteNone) {
    unsigned mode[5] = {1, 16, 16, 16, 16};
    unsigned char param[32] = {};
    unit_.queueIn(le32({0xab}));
    IO_StartMotor(5);
    unit_.queueIn(le32({0}));
    IO_BeginScan();
    unit_.queueIn(le32({0}));
    IO_EjectCard();
    unit_.queueIn(le32({0}));
    IO_SetScanModeK5(mode);
    unit_.queueIn(le32({3}));
    IO_StartClean();
    unit_.queueIn(le32({0xffffffff}));
    IO_HaltCard(param);
    // Six calls leave three entries: the motor start and the card halt both appear as CancelScan,
    // and the three calls answered with 0 leave nothing.
    EXPECT_EQ(traceText(),
              "{CancelScan}:Return the ret_status from the usb device 0xab\r\n\n"
              "{StartClean}:Return the ret_status from the usb device 0x3\r\n\n"
              "{CancelScan}:Return the ret_status from the usb device 0xffffffff\r\n\n");
}

TEST_F(TraceTest, ResetTracesEvenAnUnsentCommandWhileOthersDoNot) {
    IO_CloseDevice();
    IO_ResetDevice();
    IO_StartClean();
    EXPECT_EQ(traceText(), "{ResetDevice}:Return the ret_status from the usb device 0x0\r\n\n");
}

TEST_F(TraceTest, AFailedReadIsTracedWithItsFailureResult) {
    // No reply word is queued, so the 0x3 in the trace comes from the failed read and not from the
    // unit.
    unit_.queueInFailure();
    IO_CancelClean();
    EXPECT_EQ(traceText(), "{CancelClean}:Return the ret_status from the usb device 0x3\r\n\n");
}

TEST_F(TraceTest, OpeningAConnectionReleasesTheSinkAndDeletesTheTraceFiles) {
    unit_.queueIn(le32({0}));
    IO_StopMotor();
    std::FILE *other = std::fopen((dir_ / "usbgan.txt").c_str(), "w");
    ASSERT_NE(other, nullptr);
    std::fclose(other);
    ASSERT_EQ(IO_HasScanner("rlx-420tw"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "wdrlusb.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "usbgan.txt"));
    // Tracing is not switched on again after the connection, so this command must not bring the
    // file back.
    unit_.queueIn(le32({0}));
    IO_StopMotor();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "wdrlusb.txt"));
}

}  // namespace
}  // namespace rlx::test
