// connection_test.cpp: opening, closing and losing the connection, as hosts see it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/Faults.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Checks through the exported calls what a host sees when the connection is opened, refused,
// closed, stalled or lost, and how messages reach its handler. The exports take no handle, so the
// open connection and the last result are state shared by successive calls, and the order of calls
// within a test matters. Fixture tests work against a simulated or scripted unit, while the plain
// tests choose the unit through RLX420_UNIT and disconnect at the end.
class ConnectionTest : public VirtualUnitTest {};

TEST_F(ConnectionTest, TheTypeCheckIgnoresCaseButWantsTheWholeName) {
    const std::pair<const char *, int> cases[] = {
        {"RLX-420TW", 1},  {"rlx-420tw", 1}, {"Rlx-420Tw", 1},  {"RLX-420T", 0},
        {"RLX-420TW ", 0}, {"", 0},          {"RLX-420TWX", 0},
    };
    for (const auto &[type, expected] : cases) EXPECT_EQ(IO_HasScanner(type), expected) << type;
}

TEST_F(ConnectionTest, AFailedTypeCheckStillEndsTheOpenConnection) {
    unsigned status = 0;
    // Shows that the connection works first; otherwise the failures below would not prove that the
    // type check ended it.
    ASSERT_EQ(IO_GetDeviceStatus(&status), 0);
    EXPECT_EQ(IO_HasScanner("RLX-420"), 0);
    // No connection: every export answers as on a closed transport.
    EXPECT_EQ(IO_ResetDevice(), 0);
    // ResetDevice answers and stores 0 even when it cannot be sent, so 0 from it does not show
    // that a unit is there.
    EXPECT_EQ(IO_GetDeviceError(), 0);
    EXPECT_EQ(IO_EjectCard(), 1);
    EXPECT_EQ(IO_StartRFID(), -1);
    EXPECT_EQ(IO_GetScanDataLength(&status), 1);
    // ... and the operations that need no transfer do nothing and answer 1.
    EXPECT_EQ(IO_InitCalibdata(), 1);
    EXPECT_EQ(IO_SetCalibdata(), 1);
    EXPECT_EQ(IO_CalibBmpFile(dir_.path().c_str()), 1);
}

TEST_F(ConnectionTest, CloseDeviceStoresOneAndLeavesCommandsFailingUntilReopened) {
    EXPECT_EQ(IO_CloseDevice(), 1);
    EXPECT_EQ(IO_GetDeviceError(), 1);
    EXPECT_EQ(IO_StartClean(), 1);
    EXPECT_EQ(IO_GetDeviceError(), 1);
    EXPECT_EQ(IO_EjectCard(), 1);
    EXPECT_EQ(IO_GetDeviceError(), 1);
    ASSERT_EQ(reconnect(), 1);
    unsigned status = 0;
    EXPECT_EQ(IO_GetCardStatus(&status), 0);
}

TEST_F(ConnectionTest, ExportsThatDoNotStoreLeaveTheLastResultAlone) {
    unit().forceStatus(0xAA550001, 5);
    // The fault hits only the StartRFID command, so StartSuckCard still succeeds. Neither the -1
    // nor the 0 may replace the stored 5.
    unit().addFault({sim::FaultKind::FailOut, 0xAA550C01});
    EXPECT_EQ(IO_ResetDevice(), 5);
    EXPECT_EQ(IO_StartRFID(), -1);
    EXPECT_EQ(IO_StartSuckCard(), 0);
    EXPECT_EQ(IO_GetDeviceError(), 5);
}

TEST_F(ConnectionTest, OpeningSendsNothingToTheUnit) {
    // Drops earlier entries, so whatever the log holds afterwards was sent by opening.
    unit().clearCommandLog();
    ASSERT_EQ(reconnect(), 1);
    EXPECT_TRUE(unit().commandLog().empty());
}

TEST(ConnectionWithoutUnit, NoUnitGivesZeroAndCommandsTheirWriteFailureResults) {
    TempDir dir;
    const std::string missing = "unix:" + (dir / "nobody.sock").string();
    // A socket path nobody listens on, an unknown kind of unit and a malformed USB name must all
    // end in the same way.
    for (const std::string &unitName : {missing, std::string("bogus"), std::string("usb:zzzz:1")}) {
        ScopedEnv env("RLX420_UNIT", unitName);
        EXPECT_EQ(IO_HasScanner("RLX-420TW"), 0) << unitName;
        EXPECT_EQ(IO_ResetDevice(), 0);
        EXPECT_EQ(IO_GetDeviceError(), 0);
        EXPECT_EQ(IO_StartRFID(), -1);
        EXPECT_EQ(IO_EjectCard(), 1);
    }
    disconnectLibrary();
}

class LinkFailureTest : public ScriptedUnitTest {};

TEST_F(LinkFailureTest, AWriteTheUnitNeverTakesFailsAfterTenSecondsAndItsLateAnswerIsSkipped) {
    // The count of 16, the size of a command without parameters, arrives after 10600 ms. That is
    // 600 ms past the ten-second limit, when StartClean has already given up.
    unit_.queueOut({16, 10600});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IO_StartClean(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9900));
    unit_.queueIn(le32({0x21}));
    EXPECT_EQ(IO_StopMotor(), 0x21);  // the late count of the first write is not taken for this one
}

TEST_F(LinkFailureTest, AUnitThatGoesAwayMidCommandFailsItAndEveryLaterOne) {
    unsigned value = 9;
    // The unit disappears while the reply is awaited, so this command fails as a read with 3.
    // Later ones cannot even be sent and give their write failure results, 1 or -1.
    unit_.queueIn({}, {0, 0, true});
    EXPECT_EQ(IO_GetDeviceStatus(&value), 3);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(IO_GetCardStatus(&value), 1);
    EXPECT_EQ(IO_StartClean(), 1);
    EXPECT_EQ(IO_StartRFID(), -1);
}

TEST_F(LinkFailureTest, AShortReplyIsASuccessfulTransfer) {
    unsigned value = 9;
    unit_.queueIn(le32({0}));  // 4 of the 8 bytes
    EXPECT_EQ(IO_GetDeviceStatus(&value), 0);
    EXPECT_EQ(value, 0u);  // the rest of the staging block was zero
}

TEST(MessageHandler, MessagesReachTheHostsHandlerWithTheirCaption) {
    struct Seen {
        std::vector<std::pair<std::string, std::string>> messages;
    } seen;
    // The handler is a plain function pointer and its lambda cannot capture, so the list travels
    // through the user pointer.
    IO_SetMessageHandler(
        [](const char *text, const char *caption, void *user) {
            // A null caption is replaced because a std::string must not be built from a null
            // pointer.
            static_cast<Seen *>(user)->messages.emplace_back(text, caption ? caption : "(default)");
        },
        &seen);
    ScopedEnv env("RLX420_UNIT", "sim");
    ASSERT_EQ(IO_HasScanner("RLX-420TW"), 1);
    EXPECT_EQ(IO_InitCalibdata(), 0);
    // Removed before seen goes out of scope, so that no later message is written through a
    // dangling pointer.
    IO_SetMessageHandler(nullptr, nullptr);
    disconnectLibrary();
    // Exactly one message: opening the connection adds none to that of IO_InitCalibdata.
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0], (std::pair<std::string, std::string>{"INIT OK", "DLL"}));
}

}  // namespace
}  // namespace rlx::test
