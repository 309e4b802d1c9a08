// calib_readback_test.cpp: GetCalibData on the wire: pieces, placement, loading, the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

constexpr std::size_t kBlockBytes = 23188;

class CalibReadBackTest : public ScriptedUnitTest {
protected:
    /// A reply whose every byte tells its position; the status word as given.
    static std::vector<std::uint8_t> reply(std::uint32_t status) {
        std::vector<std::uint8_t> bytes(kBlockBytes);
        for (std::size_t n = 0; n < bytes.size(); ++n)
            bytes[n] = static_cast<std::uint8_t>(n * 7 + n / 251);
        std::memcpy(bytes.data(), le32({status}).data(), 4);
        return bytes;
    }
    /// Queues the reply as the unit sends it, one piece per read, failing piece \p failAt.
    void queueReply(const std::vector<std::uint8_t> &bytes, std::size_t failAt = SIZE_MAX) {
        for (std::size_t at = 0, piece = 0; at < bytes.size(); at += 512, ++piece) {
            if (piece == failAt) {
                unit_.queueInFailure();
                return;
            }
            unit_.queueIn(
                {bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 512, bytes.size()))});
        }
    }
    std::vector<std::uint8_t> dumpFile() { return readAll(dir_ / "calibrate.txt"); }
    static std::vector<std::uint8_t> unityBlock() {
        std::vector<std::uint8_t> block = le32({1});
        for (int i = 0; i < 4 * 2576; ++i) block.insert(block.end(), {0x00, 0x01});
        block.resize(kBlockBytes, 0);
        return block;
    }
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kBlockBytes, 0xEE);
};

TEST_F(CalibReadBackTest, ReadsOneReplyInPiecesAndLoadsTheBlockFromIt) {
    for (const std::uint32_t status : {0u, 0x5Au}) {  // the status word is not looked at
        unit_.clear();
        const auto bytes = reply(status);
        queueReply(bytes);
        EXPECT_EQ(IO_GetCalibData(buffer_.data()), 0);

        const auto records = unit_.records();
        ASSERT_EQ(records.size(), 1u + 46u);
        EXPECT_EQ(records[0].data, le32({0xAA550202, 0, 23188, 0}));
        for (std::size_t i = 1; i < records.size(); ++i) {
            EXPECT_EQ(records[i].kind, 2);
            EXPECT_EQ(records[i].length, 512u);  // the 148-byte last piece is asked for as 512
        }
        EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), buffer_.begin()));
        EXPECT_EQ(std::vector<std::uint8_t>(buffer_.end() - 4, buffer_.end()),
                  std::vector<std::uint8_t>(4, 0xEE));

        // The dump holds the new block: flag from reply bytes 4..7, gain 0 entry 0 from 8..9,
        // and the four bytes the reply does not carry as offset 0.
        const auto dump = dumpFile();
        ASSERT_EQ(dump.size(), kBlockBytes);
        EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), dump.begin()));
        EXPECT_EQ(wordAt(dump, 0), wordAt(bytes, 4));
        EXPECT_EQ(dump[4] | dump[5] << 8, bytes[8] | bytes[9] << 8);
        EXPECT_EQ(std::vector<std::uint8_t>(dump.end() - 4, dump.end()),
                  std::vector<std::uint8_t>(4, 0));
    }
}

TEST_F(CalibReadBackTest, AFailedTenthPieceKeepsTheBlockAndTheDataBeforeIt) {
    const auto bytes = reply(0);
    queueReply(bytes, 9);
    EXPECT_EQ(IO_GetCalibData(buffer_.data()), 1);
    EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.begin() + 4 + 4604, buffer_.begin()));
    EXPECT_EQ(buffer_[4604], 0xEE);
    EXPECT_EQ(unit_.records().size(), 1u + 10u);
    EXPECT_EQ(dumpFile(), unityBlock());  // rewritten with the block as it was
}

TEST_F(CalibReadBackTest, AShortPieceIsAFailedPieceAndNeverRepeatsTheOneBeforeIt) {
    struct ShortPiece {
        std::size_t piece;
        std::size_t bytes;  ///< what the unit sends of it
    };
    // A middle piece of one byte or one byte short; the 148-byte last piece one byte short.
    for (const ShortPiece c : {ShortPiece{9, 1}, ShortPiece{9, 511}, ShortPiece{45, 147}}) {
        unit_.clear();
        std::fill(buffer_.begin(), buffer_.end(), 0xEE);
        const auto bytes = reply(0);
        std::vector<std::uint8_t> sent(bytes.begin(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(512 * c.piece));
        queueReply(sent);
        unit_.queueIn({bytes.begin() + static_cast<std::ptrdiff_t>(512 * c.piece),
                       bytes.begin() + static_cast<std::ptrdiff_t>(512 * c.piece + c.bytes)});
        EXPECT_EQ(IO_GetCalibData(buffer_.data()), 1) << c.piece << "/" << c.bytes;
        EXPECT_EQ(unit_.records().size(), 1u + c.piece + 1u);   // no read after the short one
        EXPECT_EQ(buffer_[512 * c.piece - 4 + c.bytes], 0xEE);  // nothing past what arrived
        EXPECT_EQ(dumpFile(), unityBlock());                    // the block stays as it was
    }
}

TEST_F(CalibReadBackTest, AnUnsentCommandLeavesTheBufferAndStillDumpsTheBlock) {
    unit_.queueOut({0});
    EXPECT_EQ(IO_GetCalibData(buffer_.data()), 1);
    EXPECT_EQ(buffer_, std::vector<std::uint8_t>(kBlockBytes, 0xEE));
    EXPECT_EQ(dumpFile(), unityBlock());

    EXPECT_EQ(IO_GetCalibData(nullptr), 1);  // refused before anything is sent
    EXPECT_EQ(unit_.records().size(), 1u);
}

TEST_F(CalibReadBackTest, ADumpThatCannotBeWrittenDoesNotChangeTheResult) {
    std::vector<std::string> shown;
    IO_SetMessageHandler(
        [](const char *text, const char *caption, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(
                std::string(caption ? caption : "-") + ":" + text);
        },
        &shown);
    std::filesystem::create_directory(dir_ / "calibrate.txt");
    queueReply(reply(0));
    EXPECT_EQ(IO_GetCalibData(buffer_.data()), 0);
    IO_SetMessageHandler(nullptr, nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"DLL:" + (dir_ / "calibrate.txt").string()});
}

}  // namespace
}  // namespace rlx::test
