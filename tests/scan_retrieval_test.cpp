// scan_retrieval_test.cpp: IO_GetImageBlockK5 on the wire: transfers, checks, failure paths.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "rlx420.h"
#include "scan/ScanBlock.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Scripts the unit's answers, calls the exported functions and checks the commands sent, the rows
// stored, the return value and the last error. A fetch splits into transfers of up to four lines,
// each a length query followed by a block read. Answers are used in the order they were queued, so
// a test queues the whole exchange before the call. On the scripted failures a cancel command
// follows after a wait. A gray line is 2 * 1288 bytes, and a colour line three times that.
constexpr std::uint32_t kGrayLine = 2576;
constexpr std::uint32_t kColourLine = 7728;
const std::vector<std::uint8_t> kLengthQuery = le32({0xAA550505, 0, 8, 0});
const std::vector<std::uint8_t> kCancel = le32({0xAA550502, 0, 4, 0});

std::vector<std::uint8_t> blockRead(std::uint32_t n) {
    // The byte count appears twice, plain in the last word and increased by 8 in the third: two
    // colour lines give 15456 and 15464.
    return le32({0xAA550506, 4, n + 8, 0, n});
}

class ImageRetrievalWireTest : public ScriptedUnitTest {
protected:
    /// Sets both image modes through the export (one exchange), then forgets its records.
    void setModes(unsigned modeA, unsigned modeB) {
        const unsigned mode[5] = {1, modeA, 16, modeB, 16};
        ASSERT_EQ(IO_SetScanModeK5(mode), 0);
        unit_.clear();
    }
    /// One transfer as the unit answers it: the length query, then \p lines lines of data.
    void queueTransfer(std::uint32_t ready, const std::vector<std::uint8_t> &data) {
        // The first word is the status, 0 for success, and the second the number of bytes ready.
        // That number need not match the data queued: some tests announce eight lines and supply
        // four.
        unit_.queueIn(le32({0, ready}));
        unit_.queueIn(data);
    }
    /// Stores a recognisable value in the last error.
    void markLastError() {
        // The reset's answer becomes the last error, so a later 0x77 proves that a call left the
        // error alone.
        unit_.queueIn(le32({0x77}));
        ASSERT_EQ(IO_ResetDevice(), 0x77);
        unit_.clear();
    }
    // Room for 40 colour rows, prefilled with a value the test lines do not use, so bytes that
    // were never written can be recognised.
    std::vector<std::uint8_t> up_ = std::vector<std::uint8_t>(40 * 3864, 0xEE);
    std::vector<std::uint8_t> down_ = std::vector<std::uint8_t>(40 * 3864, 0xEE);
};

TEST_F(ImageRetrievalWireTest, FetchesFourLinesATransferAndTheRemainderOnce) {
    // Each case pairs a line count with the lines per transfer: ten lines become 4, 4 and 2, that
    // is reads of 30912, 30912 and 15456 bytes.
    const std::pair<int, std::vector<std::uint32_t>> cases[] = {
        {1, {1}}, {3, {3}}, {5, {4, 1}}, {8, {4, 4}}, {10, {4, 4, 2}},
    };
    for (const auto &[lines, transfers] : cases) {
        // Drops the records of the previous case, which would otherwise be counted in this one.
        unit_.clear();
        std::vector<std::vector<std::uint8_t>> expected;
        for (std::uint32_t l : transfers) {
            const std::uint32_t n = l * kColourLine;
            queueTransfer(n, std::vector<std::uint8_t>(n, 100));
            expected.push_back(kLengthQuery);
            expected.push_back(blockRead(n));
        }
        EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), lines, 0), lines);
        EXPECT_EQ(unit_.commands(), expected) << lines << " lines";
        std::vector<std::uint32_t> asked;
        // The length answers are short and the smallest block here is 7728 bytes, so the limit of
        // 512 leaves only the block reads.
        for (const auto &r : unit_.records())
            if (r.kind == 2 && r.length > 512) asked.push_back(r.length);
        ASSERT_EQ(asked.size(), transfers.size());
        // The length requested from the port is scanBlockReadBytes of the block size, whereas the
        // command itself carries the plain size.
        for (std::size_t t = 0; t < transfers.size(); ++t)
            EXPECT_EQ(asked[t], scanBlockReadBytes(transfers[t] * kColourLine));
        EXPECT_EQ(IO_GetDeviceError(), 1);  // the last block read's result
    }
}

TEST_F(ImageRetrievalWireTest, ChecksReadyDataBeforeEachTransferAgainstThatTransferOnly) {
    // Exactly N is enough, for the four-line transfer and for the one-line remainder.
    setModes(3, 3);
    // The first answer announces 10304 bytes. A check against all five lines, 12880 bytes, would
    // refuse it.
    queueTransfer(4 * kGrayLine, std::vector<std::uint8_t>(4 * kGrayLine, 60));
    queueTransfer(kGrayLine, std::vector<std::uint8_t>(kGrayLine, 61));
    EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 5, 0), 5);
    // Rows go from the end of the buffer: the first line received is the last row.
    EXPECT_EQ(up_[4 * 1288], 60);
    // The remainder, received last, fills row 0, while the row just past the fifth keeps its
    // prefill.
    EXPECT_EQ(up_[0], 61);
    EXPECT_EQ(up_[5 * 1288], 0xEE);
}

TEST_F(ImageRetrievalWireTest, GrayLinesFillTheBuffersFromTheEnd) {
    setModes(3, 3);
    std::vector<std::uint8_t> data(4 * kGrayLine);
    // Each line has a value of its own, 30 to 33, which shows where it ended up.
    for (std::uint32_t m = 0; m < 4; ++m)
        std::fill_n(data.begin() + m * kGrayLine, kGrayLine, 30 + m);
    queueTransfer(4 * kGrayLine, data);
    EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 4, 0), 4);
    for (std::size_t i = 0; i < 5152; ++i) {
        const int line = 3 - static_cast<int>(i / 1288);
        ASSERT_EQ(up_[i], 30 + line) << i;
        ASSERT_EQ(down_[i], 30 + line) << i;
    }
    // Four gray rows end at 4 * 1288 = 5152, and the byte after them must be untouched on both
    // sides.
    EXPECT_EQ(up_[5152], 0xEE);
    EXPECT_EQ(down_[5152], 0xEE);
}

TEST_F(ImageRetrievalWireTest, AMarkerOnlyInTheLastEightBytesIsImageData) {
    setModes(3, 3);
    // The marker counts at N - 16 to N - 9, but here it fills N - 8 to N - 1. Mode 3 applies no
    // correction, so 0xFF arrives as sent instead of being limited to 240.
    std::vector<std::uint8_t> data(kGrayLine, 90);
    const std::uint8_t marker[8] = {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF};
    std::copy(marker, marker + 8, data.end() - 8);
    queueTransfer(kGrayLine, data);
    EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 1, 1), 1);
    EXPECT_EQ(down_[0], 0xFF);  // line byte 2575, down pixel 1287, first in a mirrored down row
    EXPECT_EQ(IO_GetDeviceError(), 1);
}

TEST_F(ImageRetrievalWireTest, RefusesNegativeCountsAndNullBuffersWithoutSendingAnything) {
    markLastError();
    // The count is the low 16 bits read as signed: 0x8000 is -32768 and 0x1FFFF is -1, so both are
    // refused as negative. The null buffers come with a valid count of 2, so the pointer alone
    // causes the refusal.
    const struct {
        unsigned char *up, *down;
        int lines;
    } cases[] = {
        {up_.data(), down_.data(), -1},
        {up_.data(), down_.data(), 0x8000},
        {up_.data(), down_.data(), 0x1FFFF},
        {nullptr, down_.data(), 2},
        {up_.data(), nullptr, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IO_GetImageBlockK5(c.up, c.down, c.lines, 0), -2) << c.lines;
        EXPECT_TRUE(unit_.records().empty()) << c.lines;
        EXPECT_EQ(IO_GetDeviceError(), 0x77);
    }
    EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 0x10000, 0), 0);  // low 16 bits: 0
    // A count of zero succeeds even with null buffers, so it is settled before the pointers
    // matter.
    EXPECT_EQ(IO_GetImageBlockK5(nullptr, nullptr, 0, 0), 0);
    EXPECT_TRUE(unit_.records().empty());
    EXPECT_EQ(IO_GetDeviceError(), 0x77);

    queueTransfer(2 * kColourLine, std::vector<std::uint8_t>(2 * kColourLine, 100));
    EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 0x30002, 0), 2);  // upper bits ignored
}

/// A failure: what the unit answers, the result and last error, what was sent.
struct FailureCase {
    const char *name;
    // A plain function pointer accepts only lambdas without captures, which is why the marker
    // block they use is static.
    void (*script)(ScriptedUnit &unit);
    short result;
    int lastError;
    std::vector<std::vector<std::uint8_t>> commands;
};

TEST_F(ImageRetrievalWireTest, EachFailureWaitsASecondCancelsAndReportsItsResult) {
    constexpr std::uint32_t n = 2 * kColourLine;
    // Marker at N - 16 .. N - 9: the unit's way of flagging the block.
    static std::vector<std::uint8_t> s_markerBlock(n, 100);
    const std::uint8_t marker[8] = {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF};
    std::copy(marker, marker + 8, s_markerBlock.end() - 16);
    const FailureCase cases[] = {
        {"length status",
         [](ScriptedUnit &u) {
             // The nonzero status decides although plenty of data is announced, and it becomes the
             // last error.
             u.queueIn(le32({0x31, 1000000}));
         },
         -2,
         0x31,
         {kLengthQuery, kCancel}},
        {"length unread",
         [](ScriptedUnit &u) { u.queueInFailure(); },
         -2,
         1,
         {kLengthQuery, kCancel}},
        {"one byte short",
         [](ScriptedUnit &u) {
             // With 15455 of 15456 bytes ready the call returns 0, not -2, and no block read is
             // sent.
             u.queueIn(le32({0, n - 1}));
         },
         0,
         2,
         {kLengthQuery, kCancel}},
        {"marker",
         [](ScriptedUnit &u) {
             u.queueIn(le32({0, n}));
             // The block has its full length, so only the marker makes the call fail.
             u.queueIn(s_markerBlock);
         },
         -2,
         -1,
         {kLengthQuery, blockRead(n), kCancel}},
        {"block unread",
         [](ScriptedUnit &u) {
             u.queueIn(le32({0, n}));
             u.queueInFailure();
         },
         -2,
         3,
         {kLengthQuery, blockRead(n), kCancel}},
        {"block of one byte",
         [](ScriptedUnit &u) {
             u.queueIn(le32({0, n}));
             u.queueIn({100});
         },
         -2,
         3,
         {kLengthQuery, blockRead(n), kCancel}},
        {"block one byte short",
         [](ScriptedUnit &u) {
             u.queueIn(le32({0, n}));
             // One missing byte is treated like an almost empty block: the same result and the
             // same last error, 3.
             u.queueIn(std::vector<std::uint8_t>(n - 1, 100));
         },
         -2,
         3,
         {kLengthQuery, blockRead(n), kCancel}},
        {"block unsent",
         [](ScriptedUnit &u) {
             u.queueIn(le32({0, n}));
             // The length query is four words, 16 bytes, and goes out whole; the block read that
             // follows reports 0 bytes sent.
             u.queueOut({16});
             u.queueOut({0});
         },
         -2,
         1,
         {kLengthQuery, blockRead(n), kCancel}},
    };
    for (const auto &c : cases) {
        unit_.clear();
        c.script(unit_);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 2, 0), c.result) << c.name;
        const auto waited = std::chrono::steady_clock::now() - start;
        // The wait is real time, so the eight cases take at least eight seconds together.
        EXPECT_GE(waited, std::chrono::milliseconds(1000)) << c.name;
        EXPECT_EQ(IO_GetDeviceError(), c.lastError) << c.name;
        EXPECT_EQ(unit_.commands(), c.commands) << c.name;
        EXPECT_EQ(up_[0], 0xEE) << c.name;  // nothing taken for image
    }
}

TEST_F(ImageRetrievalWireTest, RowsOfEarlierTransfersStayWhenALaterOneFails) {
    setModes(3, 3);
    // Eight lines are announced but the first transfer takes four. The second query then reports
    // one byte too few for the other four.
    queueTransfer(8 * kGrayLine, std::vector<std::uint8_t>(4 * kGrayLine, 70));
    unit_.queueIn(le32({0, 4 * kGrayLine - 1}));
    // The result is 0 although four rows were stored, so the return value does not tell how many
    // rows are valid.
    EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 8, 0), 0);
    EXPECT_EQ(IO_GetDeviceError(), 2);
    // Rows 4 to 7 belong to the first transfer. Both ends of that range are checked, along with
    // the byte just before it.
    EXPECT_EQ(up_[4 * 1288], 70);
    EXPECT_EQ(up_[8 * 1288 - 1], 70);
    EXPECT_EQ(up_[4 * 1288 - 1], 0xEE);
}

TEST_F(ImageRetrievalWireTest, AShortLaterBlockNeverPassesOnTheBlockBeforeIt) {
    setModes(3, 3);
    queueTransfer(8 * kGrayLine, std::vector<std::uint8_t>(4 * kGrayLine, 70));
    // The second block supplies 512 of its 10304 bytes, and the earlier block's 70 differs from
    // its 71, so either leftover would be recognisable.
    queueTransfer(4 * kGrayLine, std::vector<std::uint8_t>(512, 71));
    EXPECT_EQ(IO_GetImageBlockK5(up_.data(), down_.data(), 8, 0), -2);
    EXPECT_EQ(IO_GetDeviceError(), 3);
    EXPECT_EQ(up_[4 * 1288], 70);
    // The first four rows belong to the failed transfer and must hold neither the short block's
    // bytes nor those of the block before.
    for (std::size_t i = 0; i < 4 * 1288; ++i) ASSERT_EQ(up_[i], 0xEE) << i;
    EXPECT_EQ(unit_.commands().back(), kCancel);
}

}  // namespace
}  // namespace rlx::test
