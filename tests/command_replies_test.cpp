// command_replies_test.cpp: what the commands hand the host from a reply, and what they refuse.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Feeds hand-made replies to the library's commands and checks three things: the return value, the
// bytes that reach the host's memory, and the transfers the scripted unit recorded. A test queues
// a reply or a failure first, then makes the call that consumes it. Host buffers are filled with a
// marker value beforehand, so that bytes written and bytes left alone can be told apart. Refused
// calls are recognised by an empty record list.
class CommandRepliesTest : public ScriptedUnitTest {};

// A reply is a status word and then the value. The status becomes the return value, and the value
// is stored even when the status is 4 or 2.
TEST_F(CommandRepliesTest, QueriesHandOverTheValueWordWhateverTheStatus) {
    unsigned value = 0;
    unit_.queueIn(le32({0, 0x12}));
    EXPECT_EQ(IO_GetDeviceStatus(&value), 0);
    EXPECT_EQ(value, 0x12u);
    unit_.queueIn(le32({4, 0x13}));
    EXPECT_EQ(IO_GetDeviceStatus(&value), 4);
    EXPECT_EQ(value, 0x13u);
    unit_.queueIn(le32({2, 0x5A}));
    EXPECT_EQ(IO_GetChipID(&value), 2);
    EXPECT_EQ(value, 0x5Au);
}

// The same failed read returns 3 from IO_GetDeviceStatus but 1 from the two card queries. One
// check of 77 at the end covers all three calls.
TEST_F(CommandRepliesTest, AFailedReplyLeavesTheOutVariableAlone) {
    unsigned value = 77;
    unit_.queueInFailure();
    EXPECT_EQ(IO_GetDeviceStatus(&value), 3);
    unit_.queueInFailure();
    EXPECT_EQ(IO_GetCardStatus(&value), 1);
    unit_.queueInFailure();
    EXPECT_EQ(IO_GetMagcardDataLength(1, &value), 1);
    EXPECT_EQ(value, 77u);
}

struct VersionCase {
    std::string sent;       ///< the unit's 256 text bytes (padded with 'x')
    std::size_t keptChars;  ///< characters the host gets before the zeros
};

TEST_F(CommandRepliesTest, VersionTextIsCutAtTheFirstPrintableMarker) {
    const std::string tail(256, 'x');
    const VersionCase cases[] = {
        {"ABCDE/r/nXYZ", 5},
        {"/r/nABC", 0},
        {std::string(252, 'v') + "/r/n", 256},  // a marker at 252 is not looked for
        {"AB\r\nCD", 256},                      // real control characters are not the marker
        {std::string(251, 'v') + "/r/n", 251},
    };
    for (const auto &c : cases) {
        std::string text = (c.sent + tail).substr(0, 256);
        auto reply = le32({0});
        reply.insert(reply.end(), text.begin(), text.end());
        unit_.queueIn(reply);
        char out[256];
        std::memset(out, '#', sizeof out);
        ASSERT_EQ(IO_GetVersion(out), 0) << c.sent;
        EXPECT_EQ(std::string(out, c.keptChars), text.substr(0, c.keptChars)) << c.sent;
        for (std::size_t i = c.keptChars; i < 256; ++i)
            ASSERT_EQ(out[i], 0) << c.sent << " at " << i;
    }
}

TEST_F(CommandRepliesTest, AFailedVersionReadLeavesTheBufferAsItWas) {
    char out[256];
    std::memset(out, '#', sizeof out);
    unit_.queueInFailure();
    EXPECT_EQ(IO_GetVersion(out), 3);
    for (char c : out) ASSERT_EQ(c, '#');
}

TEST_F(CommandRepliesTest, GetScanModeCopiesTheTwentyRecordBytesOnly) {
    unsigned mode[6] = {9, 9, 9, 9, 9, 0xEEEEEEEE};
    unit_.queueIn(le32({0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(IO_GetScanModeK5(mode), 0);
    EXPECT_EQ(std::vector<unsigned>(mode, mode + 6),
              (std::vector<unsigned>{1, 2, 3, 4, 5, 0xEEEEEEEE}));
    unit_.queueInFailure();
    EXPECT_EQ(IO_GetScanModeK5(mode), 3);
    EXPECT_EQ(mode[0], 1u);
}

TEST_F(CommandRepliesTest, ProgDataCarriesUpTo584BytesAndRefusesMore) {
    // One byte more than the largest accepted count, so the refused call further down still points
    // at real memory.
    std::vector<unsigned char> data(585, 0xA5);
    for (unsigned count : {0u, 100u, 512u, 584u}) {
        unit_.clear();
        ASSERT_EQ(IO_ProgData(data.data(), count), 0);
        const auto records = unit_.records();
        ASSERT_EQ(records.size(), 2u);
        // The command is a 16-byte head followed by the data: 584 bytes go out as one transfer of
        // 600.
        EXPECT_EQ(records[0].length, 16 + count);
        EXPECT_EQ(wordAt(records[0].data, 4), count);
        EXPECT_EQ(wordAt(records[0].data, 8), 0u);  // announces no reply, reads one anyway
        EXPECT_EQ(records[1].length, 512u);
    }
    unit_.clear();
    EXPECT_EQ(IO_ProgData(data.data(), 585), 1);  // not sent, so never the unit's success
    EXPECT_EQ(IO_GetDeviceError(), 1);
    EXPECT_TRUE(unit_.records().empty());
}

TEST_F(CommandRepliesTest, StripeContentLandsWholeInTheHostsBufferAndNoFurther) {
    std::array<unsigned char, 64> buffer;
    buffer.fill(0xEE);
    const unsigned length = 12;
    // Status, a second word and 12 content bytes make 20 bytes, and the host receives all of them,
    // head included. Bytes 20 to 63 must keep their 0xEE.
    auto reply = le32({0, 3});
    for (int i = 0; i < 12; ++i) reply.push_back(static_cast<unsigned char>('a' + i));
    unit_.queueIn(reply);
    EXPECT_EQ(IO_GetMagcardData(1, buffer.data(), &length), 0);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 20), reply);
    for (std::size_t i = 20; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
    EXPECT_EQ(length, 12u);

    // A long content read is asked for exactly, straight into the buffer.
    std::vector<unsigned char> big(608);
    const unsigned bigLength = 600;
    unit_.clear();
    EXPECT_EQ(IO_GetMagcardRawData(1, big.data(), &bigLength), 0);
    // Record 0 is the command and record 1 the read, which asks for 600 content bytes plus the
    // 8-byte head.
    EXPECT_EQ(unit_.records().at(1).length, 608u);
}

// Unlike the value queries, this command does change the host's memory on failure: all 20 bytes,
// the 8-byte head and 12 of content, are zeroed.
TEST_F(CommandRepliesTest, AFailedShortContentReadLeavesZerosInTheBuffer) {
    std::array<unsigned char, 20> buffer;
    buffer.fill(0xEE);
    const unsigned length = 12;
    unit_.queueInFailure();
    EXPECT_EQ(IO_GetMagcardData(1, buffer.data(), &length), 1);
    for (unsigned char b : buffer) ASSERT_EQ(b, 0);
}

TEST_F(CommandRepliesTest, NullHostPointersAreRefusedBeforeAnythingIsSent) {
    const unsigned length = 4;
    // The refusal value differs by function, 1 for most, -1 for IO_HaltCard and 0 for
    // IO_HasScanner, so each lambda compares with its own value and returns true when it matches.
    const std::pair<const char *, std::function<int()>> cases[] = {
        {"GetDeviceStatus", [] { return IO_GetDeviceStatus(nullptr) == 1; }},
        {"GetSensorStatus", [] { return IO_GetSensorStatus(nullptr) == 1; }},
        {"GetCardStatus", [] { return IO_GetCardStatus(nullptr) == 1; }},
        {"GetChipID", [] { return IO_GetChipID(nullptr) == 1; }},
        {"GetVersion", [] { return IO_GetVersion(nullptr) == 1; }},
        {"ProgData", [] { return IO_ProgData(nullptr, 4) == 1; }},
        {"SetScanModeK5", [] { return IO_SetScanModeK5(nullptr) == 1; }},
        {"GetScanModeK5", [] { return IO_GetScanModeK5(nullptr) == 1; }},
        {"GetScanDataLength", [] { return IO_GetScanDataLength(nullptr) == 1; }},
        {"GetMagcardDataLength", [] { return IO_GetMagcardDataLength(1, nullptr) == 1; }},
        {"GetMagcardData", [&] { return IO_GetMagcardData(1, nullptr, &length) == 1; }},
        {"GetMagcardRawData", [] { return IO_GetMagcardRawData(1, nullptr, nullptr) == 1; }},
        {"HaltCard", [] { return IO_HaltCard(nullptr) == -1; }},
        {"HasScanner", [] { return IO_HasScanner(nullptr) == 0; }},
    };
    for (const auto &[name, call] : cases) {
        // Clears the records per case, so a transfer is reported under the name of the call that
        // caused it.
        unit_.clear();
        EXPECT_TRUE(call()) << name;
        EXPECT_TRUE(unit_.records().empty()) << name;
    }
}

}  // namespace
}  // namespace rlx::test
