// rfid_commands_test.cpp: the contactless reader's commands on the wire: request attempts,
// pieced card reads, the whole-reply serial read, and host buffers refused before sending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Makes the exported card calls on a scripted link and checks both ends: the bytes sent to the
// unit, and what reached the host's buffers and length words. Answers are queued first, separately
// for writes and reads, and are used up in order by the call that follows. Afterwards commands()
// shows what was sent and records() shows the transfers. Loops over cases clear the unit each
// time, so that neither unused answers nor old records reach the next case.
constexpr std::uint32_t kRequestCard = 0xAA550C03;
constexpr std::uint32_t kReadCard = 0xAA550C05;
constexpr std::uint32_t kReadSnr = 0xAA550C06;
// Fills host buffers before a call, so that a byte the library should have left alone can be
// recognised.
constexpr std::uint8_t kCanary = 0xCC;

std::vector<LinkRecord> ins(const std::vector<LinkRecord> &records) {
    std::vector<LinkRecord> out;
    // Keeps the IN transfers, the reads the library asked for, in their order.
    std::copy_if(records.begin(), records.end(), std::back_inserter(out),
                 [](const LinkRecord &r) { return r.kind == 2; });
    return out;
}

/// A card record whose bytes all differ from their neighbours, so a misplaced byte shows.
std::vector<std::uint8_t> cardParamBytes() {
    std::vector<std::uint8_t> param(32);
    for (std::size_t i = 0; i < param.size(); ++i) param[i] = static_cast<std::uint8_t>(0xA0 + i);
    return param;
}

std::uint8_t dataByte(std::size_t position) {
    return static_cast<std::uint8_t>(position * 7 + 3);
}

class RfidCommandsTest : public ScriptedUnitTest {};

// --- RequestCard ----------------------------------------------------------------------------

struct RequestCase {
    const char *name;
    std::function<void(ScriptedUnit &)> script;
    int result;
    // A refused write counts too: three failed writes make 3.
    std::size_t headersSent;  ///< OUT transfers the library made
    // Counts reads that were tried, also the ones that failed. An attempt whose write failed asks
    // for no reply.
    std::size_t repliesAsked;
    bool typeWritten;
};

TEST_F(RfidCommandsTest, RequestCardMakesUpToThreeAttemptsAndWritesTheTypeOnlyOnSuccess) {
    const std::vector<RequestCase> cases = {
        {"success on the second attempt",
         [](ScriptedUnit &u) {
             u.queueIn(le32({7, 0x11111}));
             u.queueIn(le32({0, 0x20000}));
         },
         0, 2, 2, true},
        {"three non-zero statuses",
         [](ScriptedUnit &u) {
             u.queueIn(le32({4, 0x11111}));
             u.queueIn(le32({5, 0x11111}));
             u.queueIn(le32({6, 0x11111}));
         },
         6, 3, 3, false},
        {"status 5, then two failed writes",
         [](ScriptedUnit &u) {
             u.queueOut({16});
             u.queueIn(le32({5, 0}));
             u.queueOut({0});
             u.queueOut({0});
         },
         5, 3, 1, false},
        {"three failed writes",
         [](ScriptedUnit &u) {
             for (int i = 0; i < 3; ++i) u.queueOut({0});
         },
         -1, 3, 0, false},
        {"a failed read, then two failed writes",
         [](ScriptedUnit &u) {
             u.queueOut({16});
             u.queueInFailure();
             u.queueOut({0});
             u.queueOut({0});
         },
         3, 3, 1, false},
        {"a failed write, then success",
         [](ScriptedUnit &u) {
             u.queueOut({0});
             u.queueIn(le32({0, 0x1A000}));
         },
         0, 2, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        c.script(unit_);
        unsigned type = 0xDEADBEEF;
        EXPECT_EQ(IO_RequestCard(&type), c.result);
        const auto commands = unit_.commands();
        EXPECT_EQ(commands.size(), c.headersSent);
        for (const auto &command : commands) EXPECT_EQ(command, commandBytes(kRequestCard, 0, 8));
        EXPECT_EQ(ins(unit_.records()).size(), c.repliesAsked);
        if (c.typeWritten)
            EXPECT_NE(type, 0xDEADBEEFu);
        else
            EXPECT_EQ(type, 0xDEADBEEFu);
    }
}

TEST_F(RfidCommandsTest, RequestCardHandsOverTheTypeWordOfTheSuccessfulReply) {
    unit_.queueIn(le32({0, 0x1A000}));
    unsigned type = 0;
    EXPECT_EQ(IO_RequestCard(&type), 0);
    EXPECT_EQ(type, 0x1A000u);
}

// --- ReadCard -------------------------------------------------------------------------------

/// Queues the reply of a read of n data bytes as the pieces the library asks for; the last
/// piece is padded with junk, which must not reach the host's buffer.
void queuePiecedReply(ScriptedUnit &unit, std::uint32_t n, std::uint32_t status,
                      std::uint32_t lengthWord) {
    std::vector<std::uint8_t> reply = le32({status, lengthWord});
    for (std::uint32_t i = 0; i < n; ++i) reply.push_back(dataByte(i));
    for (std::size_t at = 0; at < reply.size(); at += 512) {
        std::vector<std::uint8_t> piece(
            reply.begin() + static_cast<std::ptrdiff_t>(at),
            reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), at + 512)));
        piece.resize(512, 0xEE);
        unit.queueIn(piece);
    }
}

TEST_F(RfidCommandsTest, ReadCardReadsInPiecesAndPlacesReplyByteKAtDataPositionKMinus8) {
    struct PieceCase {
        std::uint32_t n;
        std::size_t pieces;
    };
    // n = 505 reads 512 bytes and then 1; n = 1284 reads 512, 512 and 268.
    for (const PieceCase c :
         {PieceCase{0, 1}, PieceCase{504, 1}, PieceCase{505, 2}, PieceCase{1284, 3}}) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        unit_.clear();
        // The unit's length word says something else: it is handed over, never obeyed.
        queuePiecedReply(unit_, c.n, 0, 0x7FFF0000);
        const auto param = cardParamBytes();
        std::vector<std::uint8_t> data(c.n + 64, kCanary);
        unsigned length = c.n;
        EXPECT_EQ(IO_ReadCard(param.data(), data.data(), &length), 0);

        auto expectedWrite = commandBytes(kReadCard, 36, c.n + 8);
        expectedWrite.insert(expectedWrite.end(), param.begin(), param.end());
        const auto nBytes = le32({c.n});
        expectedWrite.insert(expectedWrite.end(), nBytes.begin(), nBytes.end());
        ASSERT_EQ(unit_.commands().size(), 1u);
        EXPECT_EQ(unit_.commands()[0], expectedWrite);
        const auto reads = ins(unit_.records());
        EXPECT_EQ(reads.size(), c.pieces);
        for (const auto &read : reads) EXPECT_EQ(read.length, 512u);

        EXPECT_EQ(length, 0x7FFF0000u);
        for (std::uint32_t i = 0; i < c.n; ++i) ASSERT_EQ(data[i], dataByte(i)) << "position " << i;
        for (std::size_t i = c.n; i < data.size(); ++i)
            ASSERT_EQ(data[i], kCanary) << "position " << i;
    }
}

TEST_F(RfidCommandsTest, ReadCardAnswersTheFirstPiecesStatus) {
    // A reply of 608 bytes makes two pieces, and the status 9 stands in the first.
    queuePiecedReply(unit_, 600, 9, 600);
    std::vector<std::uint8_t> data(600);
    unsigned length = 600;
    EXPECT_EQ(IO_ReadCard(cardParamBytes().data(), data.data(), &length), 9);
    // Data byte 599 is reply byte 607 and so belongs to the second piece. A non-zero status
    // therefore does not end the read early.
    EXPECT_EQ(data[599], dataByte(599));
}

TEST_F(RfidCommandsTest, ReadCardFailsWhenAnyPieceFails) {
    // First piece lost: nothing changes hands. Second piece lost: the first piece's data and
    // length word are in place, and no third piece is asked for.
    struct FailCase {
        std::size_t goodPieces;
        unsigned lengthAfter;
        std::size_t readsAsked;
    };
    for (const FailCase c : {FailCase{0, 1284, 1}, FailCase{1, 0x504, 2}}) {
        SCOPED_TRACE("good pieces: " + std::to_string(c.goodPieces));
        unit_.clear();
        std::vector<std::uint8_t> first = le32({0, 0x504});
        // With the two leading words this makes exactly 512 bytes, one full piece.
        for (std::uint32_t i = 0; i < 504; ++i) first.push_back(dataByte(i));
        if (c.goodPieces == 1) unit_.queueIn(first);
        // Fails the first read when no good piece was queued, otherwise the second.
        unit_.queueInFailure();
        std::vector<std::uint8_t> data(1284, kCanary);
        unsigned length = 1284;
        EXPECT_EQ(IO_ReadCard(cardParamBytes().data(), data.data(), &length), -1);
        EXPECT_EQ(length, c.lengthAfter);
        EXPECT_EQ(ins(unit_.records()).size(), c.readsAsked);
        EXPECT_EQ(data[0], c.goodPieces == 1 ? dataByte(0) : kCanary);
        // Position 504 is the first that the second piece would fill.
        EXPECT_EQ(data[504], kCanary);
    }
}

TEST_F(RfidCommandsTest, ReadCardTakesAShortPieceAsAFailedPiece) {
    // A first piece with the status word only, and a second piece cut short: nothing of the
    // piece goes to the host, and the read stops there.
    struct ShortCase {
        std::size_t goodPieces;
        std::size_t shortBytes;
        unsigned lengthAfter;
    };
    for (const ShortCase c : {ShortCase{0, 4, 1284}, ShortCase{1, 100, 0x504}}) {
        SCOPED_TRACE("good pieces: " + std::to_string(c.goodPieces));
        unit_.clear();
        std::vector<std::uint8_t> first = le32({0, 0x504});
        for (std::uint32_t i = 0; i < 504; ++i) first.push_back(dataByte(i));
        if (c.goodPieces == 1) unit_.queueIn(first);
        // Cuts the front off the same bytes: 4 leave the status word without its length word, and
        // 100 fall short of what a second piece needs.
        unit_.queueIn(std::vector<std::uint8_t>(
            first.begin(), first.begin() + static_cast<std::ptrdiff_t>(c.shortBytes)));
        // A full piece lies ready behind the short one. A read that went on would take it, which
        // would raise the read count and put 0x33 into the buffer.
        unit_.queueIn(std::vector<std::uint8_t>(512, 0x33));
        std::vector<std::uint8_t> data(1284, kCanary);
        unsigned length = 1284;
        EXPECT_EQ(IO_ReadCard(cardParamBytes().data(), data.data(), &length), -1);
        EXPECT_EQ(length, c.lengthAfter);
        // The good pieces and the short one, with nothing asked for after it.
        EXPECT_EQ(ins(unit_.records()).size(), c.goodPieces + 1);
        EXPECT_EQ(data[504], kCanary);
        EXPECT_EQ(data[1283], kCanary);
    }
}

TEST_F(RfidCommandsTest, ReadCardWithANegativeLengthSendsTheCommandButReadsNothing) {
    std::vector<std::uint8_t> data(16, kCanary);
    // The header's reply size wraps to -4 + 8 = 4, so the command still goes out. The call then
    // returns -1 without reading and leaves the length as it was.
    unsigned length = static_cast<unsigned>(-4);
    EXPECT_EQ(IO_ReadCard(cardParamBytes().data(), data.data(), &length), -1);
    ASSERT_EQ(unit_.commands().size(), 1u);
    EXPECT_EQ(wordAt(unit_.commands()[0], 8), 4u);  // n + 8 in 32 bits
    EXPECT_TRUE(ins(unit_.records()).empty());
    EXPECT_EQ(length, static_cast<unsigned>(-4));
}

TEST_F(RfidCommandsTest, ReadCardOfNoDataFetchesTheLengthWordWithoutADataBuffer) {
    unit_.queueIn(le32({0, 1284}));
    unsigned length = 0;
    // A null data pointer is accepted because the count is 0. With a count of 16 the same pointer
    // is refused.
    EXPECT_EQ(IO_ReadCard(cardParamBytes().data(), nullptr, &length), 0);
    EXPECT_EQ(length, 1284u);
}

// --- ReadSNR --------------------------------------------------------------------------------

TEST_F(RfidCommandsTest, ReadSnrReadsTheWholeReplyInOneTransferAndLeavesTheLengthAlone) {
    IO_SetTraceLog(1);
    std::vector<std::uint8_t> reply = le32({0, 0x10});
    for (std::uint32_t i = 0; i < 1284; ++i) reply.push_back(dataByte(i));
    unit_.queueIn(reply);
    const auto param = cardParamBytes();
    // The host gets the whole reply with its status and length word in front, so the buffer has to
    // hold the length plus 8: 1284 + 8 = 1292. The other 8 bytes guard the end.
    std::vector<std::uint8_t> buffer(1292 + 8, kCanary);
    unsigned length = 1284;
    EXPECT_EQ(IO_ReadSNR(param.data(), buffer.data(), &length), 0);
    // Tracing is switched off before the file is read and before an assertion can leave the test.
    IO_SetTraceLog(0);

    auto expectedWrite = commandBytes(kReadSnr, 36, 1292);
    expectedWrite.insert(expectedWrite.end(), param.begin(), param.end());
    const auto nBytes = le32({1284});
    expectedWrite.insert(expectedWrite.end(), nBytes.begin(), nBytes.end());
    ASSERT_EQ(unit_.commands().size(), 1u);
    EXPECT_EQ(unit_.commands()[0], expectedWrite);
    const auto reads = ins(unit_.records());
    ASSERT_EQ(reads.size(), 1u);
    // One transfer for the full size, where ReadCard would ask for pieces of 512.
    EXPECT_EQ(reads[0].length, 1292u);

    // The reply's length word was 0x10. It reaches the host inside the buffer, not through this
    // variable.
    EXPECT_EQ(length, 1284u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 1292), reply);
    EXPECT_EQ(buffer[1292], kCanary);
    const auto trace = readAll(dir_ / "wdrlusb.txt");
    EXPECT_EQ(std::string(trace.begin(), trace.end()),
              "{SetScanMode}:Return the ret_status from the usb device 0x0\r\n\n");
}

TEST_F(RfidCommandsTest, ReadSnrResultsAndTraceLines) {
    struct SnrCase {
        const char *name;
        std::function<void(ScriptedUnit &)> script;
        int result;
        const char *trace;  ///< nullptr: no line
    };
    const std::vector<SnrCase> cases = {
        {"unit status",
         [](ScriptedUnit &u) {
             u.queueIn(le32({2, 0}));
         },
         2, "{SetScanMode}:Return the ret_status from the usb device 0x2\r\n\n"},
        {"failed read", [](ScriptedUnit &u) { u.queueInFailure(); }, -1,
         "{SetScanMode}:Return the ret_status from the usb device 0xffffffff\r\n\n"},
        {"failed write", [](ScriptedUnit &u) { u.queueOut({0}); }, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        std::filesystem::remove(dir_ / "wdrlusb.txt");
        c.script(unit_);
        IO_SetTraceLog(1);
        std::vector<std::uint8_t> buffer(24, kCanary);
        unsigned length = 16;
        EXPECT_EQ(IO_ReadSNR(cardParamBytes().data(), buffer.data(), &length), c.result);
        IO_SetTraceLog(0);
        const auto trace = readAll(dir_ / "wdrlusb.txt");
        EXPECT_EQ(std::string(trace.begin(), trace.end()), c.trace != nullptr ? c.trace : "");
    }
}

// --- Host buffers ---------------------------------------------------------------------------

TEST_F(RfidCommandsTest, MissingHostBuffersAreRefusedBeforeAnythingIsSent) {
    const auto param = cardParamBytes();
    std::vector<std::uint8_t> buffer(2048);
    unsigned length = 16;
    unsigned negative = static_cast<unsigned>(-1);
    const std::vector<std::pair<const char *, std::function<int()>>> calls = {
        {"RequestCard", [] { return IO_RequestCard(nullptr); }},
        {"HaltCard", [] { return IO_HaltCard(nullptr); }},
        {"ReadCard record", [&] { return IO_ReadCard(nullptr, buffer.data(), &length); }},
        {"ReadCard data", [&] { return IO_ReadCard(param.data(), nullptr, &length); }},
        {"ReadCard length", [&] { return IO_ReadCard(param.data(), buffer.data(), nullptr); }},
        {"ReadSNR record", [&] { return IO_ReadSNR(nullptr, buffer.data(), &length); }},
        {"ReadSNR reply", [&] { return IO_ReadSNR(param.data(), nullptr, &length); }},
        {"ReadSNR length", [&] { return IO_ReadSNR(param.data(), buffer.data(), nullptr); }},
        {"ReadSNR negative length",
         [&] { return IO_ReadSNR(param.data(), buffer.data(), &negative); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), -1);
    }
    EXPECT_EQ(IO_GetSAMInfo(nullptr, 0), 1);
    EXPECT_EQ(IO_ReadRFIDInfo(nullptr), -1);
    EXPECT_TRUE(unit_.records().empty());
}

}  // namespace
}  // namespace rlx::test
