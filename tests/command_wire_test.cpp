// command_wire_test.cpp: every plain command's bytes on the wire, and its failure results.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Runs one table of exported commands through five parameterized tests against a scripted unit.
// Each test primes the unit, makes the row's call through its lambda, then compares the result,
// the stored last result and the recorded transfers with the row. Between them they cover success,
// a closed connection, a refused write, a lost reply and a nonzero status from the unit. The
// variables here serve as arguments for the lambdas, which capture nothing, so their contents are
// shared by the rows and carry over from one call to the next.
unsigned g_word = 0;
// The SetScanModeK5 row repeats these five words in its expected bytes, so both must change
// together. GetScanModeK5 is handed the same array.
unsigned g_mode[5] = {1, 7, 16, 8, 16};
// ProgData sends the first 3 bytes, and its row expects them to be zero.
unsigned char g_data[600] = {};
const unsigned char kCardParam[32] = {};
// GetVersion's row announces a 260-byte reply: a 4-byte status and these 256 bytes.
char g_text[256] = {};
// Both magcard data rows send this length as their second parameter and announce 8 bytes more for
// the reply, 12 + 8 = 20.
unsigned g_length = 12;

// One export with its arguments already bound, so that the tests can call every command alike.
struct WireCase {
    const char *name;
    std::function<int()> call;
    std::vector<std::uint8_t> expectedWrite;  ///< header and parameters, exactly
    std::uint32_t expectedAsk;                ///< bytes the reply read asks the unit for
    // Result when the command could not be sent: 0 for ResetDevice, -1 for the three RFID and
    // card-halt rows, otherwise 1.
    int writeFails;
    // Result when the command went out but its reply failed. BeginScan has 0 here, so a lost reply
    // looks like success to the caller.
    int readFails;
    bool stores;  ///< leaves its result in g_lastError
};

std::vector<WireCase> wireCases() {
    return {
        {"ResetDevice", [] { return IO_ResetDevice(); }, commandBytes(0xAA550001, 0, 4), 512, 0, 0,
         true},
        {"GetDeviceStatus", [] { return IO_GetDeviceStatus(&g_word); },
         commandBytes(0xAA550201, 0, 8), 512, 1, 3, true},
        {"GetSensorStatus", [] { return IO_GetSensorStatus(&g_word); },
         commandBytes(0xAA550204, 0, 8), 512, 1, 1, true},
        {"GetCardStatus", [] { return IO_GetCardStatus(&g_word); }, commandBytes(0xAA550205, 0, 8),
         512, 1, 1, true},
        {"StartSuckCard", [] { return IO_StartSuckCard(); }, commandBytes(0xAA550102, 0, 4), 512, 1,
         3, false},
        {"CancelSuckCard", [] { return IO_CancelSuckCard(); }, commandBytes(0xAA550103, 0, 4), 512,
         1, 3, false},
        {"EjectCard", [] { return IO_EjectCard(); }, commandBytes(0xAA550602, 0, 4), 512, 1, 1,
         true},
        {"ConfiscateCard", [] { return IO_ConfiscateCard(); }, commandBytes(0xAA550601, 0, 4), 512,
         1, 1, true},
        {"StartClean", [] { return IO_StartClean(); }, commandBytes(0xAA550301, 0, 4), 512, 1, 3,
         true},
        {"CancelClean", [] { return IO_CancelClean(); }, commandBytes(0xAA550302, 0, 4), 512, 1, 3,
         true},
        {"StartMotor", [] { return IO_StartMotor(0x01020304); },
         commandBytes(0xAA551001, 4, 4, {4, 3, 2, 1}), 512, 1, 3, true},
        {"StopMotor", [] { return IO_StopMotor(); }, commandBytes(0xAA551002, 0, 4), 512, 1, 3,
         true},
        {"StartProg", [] { return IO_StartProg(); }, commandBytes(0xAA552001, 0, 4), 512, 1, 3,
         true},
        {"ProgData", [] { return IO_ProgData(g_data, 3); },
         commandBytes(0xAA552002, 3, 0, {0, 0, 0}), 512, 1, 3, true},
        {"StopProg", [] { return IO_StopProg(); }, commandBytes(0xAA552003, 0, 4), 512, 1, 3, true},
        {"GetVersion", [] { return IO_GetVersion(g_text); }, commandBytes(0xAA552004, 0, 260), 512,
         1, 3, true},
        {"GetChipID", [] { return IO_GetChipID(&g_word); }, commandBytes(0xAA552005, 0, 8), 512, 1,
         3, true},
        {"Beep", [] { return IO_Beep(3); }, commandBytes(0xAA552006, 4, 4, {3, 0, 0, 0}), 512, 1, 3,
         true},
        {"BeginScan", [] { return IO_BeginScan(); }, commandBytes(0xAA550501, 0, 4), 512, 1, 0,
         true},
        {"CancelScan", [] { return IO_CancelScan(); }, commandBytes(0xAA550502, 0, 4), 512, 1, 3,
         true},
        {"CancelCalib", [] { return IO_CancelCalib(); }, commandBytes(0xAA550502, 0, 4), 512, 1, 3,
         true},
        {"EndScan", [] { return IO_EndScan(); }, commandBytes(0xAA550502, 0, 4), 512, 1, 3, true},
        {"StartCalib", [] { return IO_StartCalib(); }, commandBytes(0xAA550401, 0, 4), 512, 1, 3,
         true},
        {"SetScanModeK5", [] { return IO_SetScanModeK5(g_mode); },
         commandBytes(0xAA550503, 20, 4, le32({1, 7, 16, 8, 16})), 512, 1, 1, true},
        {"GetScanModeK5", [] { return IO_GetScanModeK5(g_mode); }, commandBytes(0xAA550504, 0, 24),
         512, 1, 3, true},
        {"GetScanDataLength", [] { return IO_GetScanDataLength(&g_word); },
         commandBytes(0xAA550505, 0, 8), 512, 1, 1, true},
        {"GetMagcardDataLength", [] { return IO_GetMagcardDataLength(2, &g_word); },
         commandBytes(0xAA550507, 4, 8, le32({2})), 512, 1, 1, true},
        {"GetMagcardData", [] { return IO_GetMagcardData(2, g_data, &g_length); },
         commandBytes(0xAA550508, 8, 20, le32({2, 12})), 512, 1, 1, true},
        {"GetMagcardRawDataLength", [] { return IO_GetMagcardRawDataLength(1, &g_word); },
         commandBytes(0xAA550509, 4, 8, le32({1})), 512, 1, 1, true},
        {"GetMagcardRawData", [] { return IO_GetMagcardRawData(1, g_data, &g_length); },
         commandBytes(0xAA55050A, 8, 20, le32({1, 12})), 512, 1, 1, true},
        {"StartRFID", [] { return IO_StartRFID(); }, commandBytes(0xAA550C01, 0, 4), 512, -1, 3,
         false},
        {"StopRFID", [] { return IO_StopRFID(); }, commandBytes(0xAA550C02, 0, 4), 512, -1, 3,
         false},
        {"HaltCard", [] { return IO_HaltCard(kCardParam); },
         commandBytes(0xAA550C04, 32, 4, std::vector<std::uint8_t>(32, 0)), 512, -1, 3, false},
    };
}

void PrintTo(const WireCase &c, std::ostream *out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter, since the fixture already brings the gtest Test
// base. TestWithParam would bring a second one.
class CommandWireTest : public ScriptedUnitTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(CommandWireTest, WritesExactBytesAndAsksForTheReplyAsOneBlock) {
    const WireCase &c = GetParam();
    // Status 0 and one value word. The same reply serves every row, including those that announce
    // just a status.
    unit_.queueIn(le32({0, 0x12}));
    EXPECT_EQ(c.call(), 0);
    const auto records = unit_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, 1);
    EXPECT_EQ(records[0].pipe, 0);
    EXPECT_EQ(records[0].data, c.expectedWrite);
    EXPECT_EQ(records[1].kind, 2);
    EXPECT_EQ(records[1].pipe, 2);
    EXPECT_EQ(records[1].length, c.expectedAsk);
}

TEST_P(CommandWireTest, AnswersItsWriteFailureResultWithoutReading) {
    const WireCase &c = GetParam();
    IO_CloseDevice();  // g_lastError is 1 now
    // Emptied after the close, so any record found below must come from the call itself.
    unit_.clear();
    const int result = c.call();
    EXPECT_EQ(result, c.writeFails);
    EXPECT_EQ(IO_GetDeviceError(), c.stores ? c.writeFails : 1);
    EXPECT_TRUE(unit_.records().empty());
}

// Unlike on a closed connection, the write does reach the unit here and is recorded, but no byte
// of it is accepted.
TEST_P(CommandWireTest, AWriteTheUnitRefusedIsNeverReportedAsTheUnitsSuccess) {
    const WireCase &c = GetParam();
    // 0x42 differs from every writeFails value in the table (0, 1 and -1), which tells a row that
    // stored its result from one that left the old one alone.
    unit_.queueIn(le32({0x42, 0}));
    IO_GetDeviceStatus(&g_word);  // stores 0x42
    unit_.clear();
    unit_.queueOut({0});  // the unit takes no byte of the command
    g_word = 0xCAFEF00D;
    EXPECT_EQ(c.call(), c.writeFails);
    EXPECT_EQ(IO_GetDeviceError(), c.stores ? c.writeFails : 0x42);
    EXPECT_EQ(g_word, 0xCAFEF00Du);  // no value from a command that was never answered
    const auto records = unit_.records();
    ASSERT_EQ(records.size(), 1u);  // the write, and no read after it
    EXPECT_EQ(records[0].kind, 1);
}

// The write succeeds and only the reply is lost, so the result depends on the command: BeginScan
// gives 0, EjectCard 1 and StopMotor 3.
TEST_P(CommandWireTest, AnswersItsReadFailureResult) {
    const WireCase &c = GetParam();
    IO_GetDeviceStatus(&g_word);  // stores 0
    unit_.clear();
    unit_.queueInFailure();
    EXPECT_EQ(c.call(), c.readFails);
    EXPECT_EQ(IO_GetDeviceError(), c.stores ? c.readFails : 0);
}

// A nonzero status in the reply's first word must come back unchanged, not folded into one of the
// failure results.
TEST_P(CommandWireTest, PassesTheUnitsStatusThrough) {
    const WireCase &c = GetParam();
    IO_GetDeviceStatus(&g_word);  // stores 0
    unit_.clear();
    unit_.queueIn(le32({0x42, 0}));
    EXPECT_EQ(c.call(), 0x42);
    EXPECT_EQ(IO_GetDeviceError(), c.stores ? 0x42 : 0);
}

// The row's name becomes the last part of the test name, so names must be unique and made of
// letters, digits or underscores. A row added to the table gets all five tests.
INSTANTIATE_TEST_SUITE_P(EveryPlainCommand, CommandWireTest, ::testing::ValuesIn(wireCases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rlx::test
