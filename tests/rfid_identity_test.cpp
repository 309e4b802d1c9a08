// rfid_identity_test.cpp: the SAM identity text and the one-call card read against the virtual
// unit: files in the current directory, the photo decoder's call, and the reader always stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/CDuplexScanner.h"
#include "rlx420.h"
#include "sim/RfidCards.h"
#include "sim/VirtualUnit.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// A complete read sends start, request, read and stop in that order. The tests compare these codes
// with the unit's command log, so a value here must equal the one the library sends.
constexpr std::uint32_t kStartRfid = 0xAA550C01;
constexpr std::uint32_t kStopRfid = 0xAA550C02;
constexpr std::uint32_t kRequestCard = 0xAA550C03;
constexpr std::uint32_t kReadCard = 0xAA550C05;
// Fills output buffers before a call, so a byte that no longer holds 0xCC afterwards shows a
// write.
constexpr std::uint8_t kCanary = 0xCC;

/// Makes a directory the process's current one, and restores the old one afterwards.
class CurrentDirectory {
public:
    // The initialiser saves the old path before the body changes directory. If the change throws,
    // no destructor runs, and none is needed because the directory is still the old one.
    explicit CurrentDirectory(const std::filesystem::path &directory)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~CurrentDirectory() {
        // The overload taking an error code does not throw. An exception leaving a destructor
        // would end the test program.
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    // A copy would put the directory back a second time, perhaps over a change made in between.
    CurrentDirectory(const CurrentDirectory &) = delete;
    CurrentDirectory &operator=(const CurrentDirectory &) = delete;

private:
    std::filesystem::path old_;
};

// --- GetSAMInfo -----------------------------------------------------------------------------

std::vector<std::uint8_t> samReply(std::uint32_t status, std::uint16_t f1, std::uint16_t f2,
                                   std::int32_t f3, std::uint32_t f4, std::uint32_t f5) {
    // The third word packs two fields, f1 in the low half and f2 in the high half: 5 and 1 give
    // 0x00010005. The signed f3 travels as its bit pattern.
    std::vector<std::uint8_t> reply = le32({status, 16, static_cast<std::uint32_t>(f1 | f2 << 16),
                                            static_cast<std::uint32_t>(f3), f4, f5});
    // Zeros fill the reply up to 1292 bytes, the length named in the command that the next test
    // expects.
    reply.resize(1292, 0);
    return reply;
}

class SamInfoTest : public ScriptedUnitTest {};

// The first two fields take at least two digits (5 gives "05") and the third at least eight
// characters with its sign, so 123 gives "00000123" and -5 gives "-0000005". The last two are
// unpadded and unsigned: 4000000000 would turn negative if it were printed as a signed 32-bit
// number.
TEST_F(SamInfoTest, FormatsTheFiveFieldsWithTheirWidthsAndSigns) {
    struct SamCase {
        std::uint16_t f1, f2;
        std::int32_t f3;
        std::uint32_t f4, f5;
        const char *text;
    };
    const SamCase cases[] = {
        {5, 1, 123, 4000000000u, 7, "05-01-00000123-4000000000-7"},
        {65535, 0, -5, 0, 10, "65535-00--0000005-0-10"},
        // The longest text there is: 45 characters and the terminator fill a 46-byte buffer.
        {65535, 65535, std::numeric_limits<std::int32_t>::min(), 4294967295u, 4294967295u,
         "65535-65535--2147483648-4294967295-4294967295"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        unit_.clear();
        unit_.queueIn(samReply(0, c.f1, c.f2, c.f3, c.f4, c.f5));
        // Larger than the 46 bytes the longest text needs, so a write past the terminator lands in
        // canary bytes that the loop below checks.
        char text[64];
        std::fill(std::begin(text), std::end(text), static_cast<char>(kCanary));
        // The second argument does not show in the text: the virtual unit's test passes 0 with the
        // first case's fields and gets the same string.
        EXPECT_EQ(IO_GetSAMInfo(text, 1234), 0);
        EXPECT_STREQ(text, c.text);
        // Counts the terminator too. The first text has 27 characters, so bytes 28 to 63 must
        // still be canaries.
        const std::size_t used = std::string(c.text).size() + 1;
        for (std::size_t i = used; i < sizeof text; ++i)
            ASSERT_EQ(static_cast<std::uint8_t>(text[i]), kCanary) << "byte " << i;
    }
}

TEST_F(SamInfoTest, AsksForTheSamIdentityWithOneSerialRead) {
    unit_.queueIn(samReply(0, 5, 1, 123, 4000000000u, 7));
    char text[46];
    ASSERT_EQ(IO_GetSAMInfo(text, 0), 0);
    auto expected = le32({0xAA550C06, 36, 1292, 0, 0x20000, 3, 0, 0, 0, 0, 0, 0, 1284});
    // Checked before the element is used, because indexing an empty list would be undefined.
    ASSERT_EQ(unit_.commands().size(), 1u);
    EXPECT_EQ(unit_.commands()[0], expected);
}

// A bad status, a failed read and a failed write give the same answer, 1, so a caller cannot tell
// them apart.
TEST_F(SamInfoTest, AnyFailureAnswersOneAndLeavesTheTextAlone) {
    const std::vector<std::pair<const char *, std::function<void(ScriptedUnit &)>>> failures = {
        {"unit status 2", [](ScriptedUnit &u) { u.queueIn(samReply(2, 5, 1, 123, 7, 7)); }},
        {"failed read", [](ScriptedUnit &u) { u.queueInFailure(); }},
        {"failed write", [](ScriptedUnit &u) { u.queueOut({0}); }},
    };
    for (const auto &[name, script] : failures) {
        SCOPED_TRACE(name);
        unit_.clear();
        script(unit_);
        // Starts as a known string, so even a partly formatted identity would show.
        char text[46] = "untouched";
        EXPECT_EQ(IO_GetSAMInfo(text, 0), 1);
        EXPECT_STREQ(text, "untouched");
    }
}

// --- ReadRFIDInfo against the virtual unit --------------------------------------------------

struct DecoderCall {
    // The members stand in the order in which a decoder log entry is read, so the extraction in
    // decoderCalls() must change with them.
    int mode;
    // Compared with 1024, the photo's length, to show that the file was complete when the decoder
    // started.
    long long bytesAtCall;
    // Extracted with >>, which stops at whitespace, so the logged path must contain none.
    std::string path;
};

/// The library connected to the virtual unit, with a fresh current directory and the
/// recording photo decoder in the system directory.
class CardReadTest : public VirtualUnitTest {
protected:
    // The base fixture connects first and the command log is cleared last, so the tests see only
    // the commands of their own calls.
    void SetUp() override {
        VirtualUnitTest::SetUp();
        // The library puts the photo and the dump into the current directory, which is why the
        // tests look for them under work_.
        cwd_ = std::make_unique<CurrentDirectory>(work_.path());
        systemDir_ = std::make_unique<ScopedEnv>("RLX420_SYSTEM_DIR", RLX420_TEST_DECODER_DIR);
        decoderLog_ = std::make_unique<ScopedEnv>("RLX420_TEST_DECODER_LOG",
                                                  (logDir_ / "decoder.log").string());
        decoderAnswer_ = std::make_unique<ScopedEnv>("RLX420_TEST_DECODER_ANSWER", std::nullopt);
        unit().clearCommandLog();
    }
    void TearDown() override {
        // The process leaves work_ before the base teardown and before that directory object is
        // destroyed.
        cwd_.reset();
        VirtualUnitTest::TearDown();
    }

    // Passing nullopt takes the card away. Tests that never call this use the card the virtual
    // unit starts with.
    void placeCard(std::optional<sim::RfidCard> card) {
        unit().withState([&](sim::UnitState &s) { s.rfid.card = std::move(card); });
    }
    std::vector<DecoderCall> decoderCalls() const {
        // If the decoder never ran there is no log, the stream fails at once and the list stays
        // empty, so a missing file counts as zero calls.
        std::ifstream in(logDir_ / "decoder.log");
        std::vector<DecoderCall> calls;
        // The loop ends at the first entry that cannot be read in full, so a partial one is not
        // added.
        for (DecoderCall call; in >> call.mode >> call.bytesAtCall >> call.path;)
            calls.push_back(call);
        return calls;
    }
    bool readerOn() {
        return unit().withState([](sim::UnitState &s) { return s.rfid.readerOn; });
    }
    std::filesystem::path photoFile() const { return work_.path() / "Picture.wlt"; }
    std::filesystem::path dumpFile() const { return work_.path() / "info.txt"; }

    // Members are destroyed in reverse order, so the environment settings and the current
    // directory are undone before these two directories go.
    TempDir work_, logDir_;
    std::unique_ptr<CurrentDirectory> cwd_;
    std::unique_ptr<ScopedEnv> systemDir_, decoderLog_, decoderAnswer_;
    // Sixteen canary bytes follow the 1284-byte record to catch a write past its end.
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(1284 + 16, kCanary);
};

std::vector<std::uint8_t> photoOf(const sim::RfidCard &card) {
    // The photo is the rest of the record from byte 260: 1284 - 260 = 1024 bytes.
    return {card.data.begin() + 260, card.data.end()};
}

bool untouched(const std::vector<std::uint8_t> &buffer) {
    return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == kCanary; });
}

TEST_F(CardReadTest, AnIdentityCardIsReadStoredAndDecoded) {
    const sim::RfidCard card = sim::demoIdentityCard();
    ASSERT_EQ(card.data.size(), 1284u);
    placeCard(card);
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), 0);

    EXPECT_EQ(unit().commandLog(),
              (std::vector<std::uint32_t>{kStartRfid, kRequestCard, kReadCard, kStopRfid}));
    EXPECT_FALSE(readerOn());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + 1284), card.data);
    // The first byte after the record: a copy of the whole 1292-byte reply would overwrite it.
    EXPECT_EQ(buffer_[1284], kCanary);
    EXPECT_EQ(readAll(photoFile()), photoOf(card));
    const auto calls = decoderCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, 1);
    EXPECT_EQ(calls[0].bytesAtCall, 1024);  // the photo is in place before the decoder runs
    // The decoder gets an absolute path, so it does not depend on the current directory.
    EXPECT_EQ(std::filesystem::path(calls[0].path), std::filesystem::absolute(photoFile()));
    // The text dump belongs to the other card types; an identity card leaves none.
    EXPECT_FALSE(std::filesystem::exists(dumpFile()));
}

TEST_F(CardReadTest, TheIdentityRecordCarriesItsTextAsUcs2AndItsPhoto) {
    const auto record = sim::demoIdentityCard().data;
    const auto text = sim::demoIdentityText();
    ASSERT_EQ(record.size(), 1284u);
    // The text length is in the low half and the photo length in the high half, giving 0x04000100.
    // With this 4-byte word the record adds up: 4 + 256 + 1024 = 1284.
    EXPECT_EQ(wordAt(record, 0), 256u | 1024u << 16);  // text and photo lengths
    // The name opens the text fields, UCS-2 little-endian, padded with spaces to 15 characters.
    for (std::size_t i = 0; i < 15; ++i) {
        // Character i occupies bytes 4 + 2i and 5 + 2i, low byte first, so the last one, 14, is at
        // bytes 32 and 33.
        const char16_t expected = i < text.name.size() ? text.name[i] : u' ';
        EXPECT_EQ(record[4 + 2 * i] | record[5 + 2 * i] << 8, expected) << "character " << i;
    }
    // The photo follows the length word and the text, at 4 + 256 = 260.
    EXPECT_EQ(std::string(record.begin() + 260, record.begin() + 263), "WLf");
}

TEST_F(CardReadTest, ACardFoundOnlyByTheSecondRequestIsStillRead) {
    // One miss makes the first request fail and the second succeed, so the log below holds two
    // requests before the read.
    unit().withState([](sim::UnitState &s) { s.rfid.missesBeforeFound = 1; });
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), 0);
    EXPECT_EQ(
        unit().commandLog(),
        (std::vector<std::uint32_t>{kStartRfid, kRequestCard, kRequestCard, kReadCard, kStopRfid}));
}

TEST_F(CardReadTest, NoCardMeansThreeRequestsThenTheReaderIsStopped) {
    placeCard(std::nullopt);
    // Three requests are the limit. The result is -1, no read command is sent, and the stop still
    // follows.
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), -1);
    EXPECT_EQ(unit().commandLog(),
              (std::vector<std::uint32_t>{kStartRfid, kRequestCard, kRequestCard, kRequestCard,
                                          kStopRfid}));
    EXPECT_TRUE(untouched(buffer_));
    EXPECT_FALSE(readerOn());
}

TEST_F(CardReadTest, TheReadGoesOnWhenTheReaderDoesNotConfirmItsStart) {
    // Only the start command gets this status. The read must still return 0, so a refused start is
    // not treated as fatal.
    unit().forceStatus(kStartRfid, 0x13);
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), 0);
    EXPECT_EQ(unit().commandLog().back(), kStopRfid);
}

// The record is copied out and the photo stored before the decoder is tried, so -4 still leaves
// both usable. The three cases fail at different points: the decoder's answer, loading the
// library, and finding its entry.
TEST_F(CardReadTest, DecoderFailuresEndWithMinus4AndTheRecordAndPhotoInPlace) {
    const std::string noDecoder = logDir_.path().string();  // a directory without the library
    struct DecoderCase {
        const char *name;
        std::string systemDir;
        std::optional<std::string> answer;
        // One when the decoder really ran and answered 0, none when it could not be reached.
        std::size_t calls;
    };
    const DecoderCase cases[] = {
        {"decoder answers 0", RLX420_TEST_DECODER_DIR, "0", 1},
        {"decoder absent", noDecoder, std::nullopt, 0},
        {"decoder without GetBmp", RLX420_TEST_DECODER_NO_ENTRY_DIR, std::nullopt, 0},
    };
    const sim::RfidCard card = sim::demoIdentityCard();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the previous case would let the checks below pass without new output.
        // Removing a file that does not exist is no error, so the first round works too.
        std::filesystem::remove(photoFile());
        std::filesystem::remove(logDir_ / "decoder.log");
        unit().clearCommandLog();
        std::fill(buffer_.begin(), buffer_.end(), kCanary);
        // These cover the fixture's settings for one round and are undone at the end of the loop
        // body.
        ScopedEnv systemDir("RLX420_SYSTEM_DIR", c.systemDir);
        ScopedEnv answer("RLX420_TEST_DECODER_ANSWER", c.answer);
        EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), -4);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + 1284), card.data);
        EXPECT_EQ(readAll(photoFile()), photoOf(card));
        EXPECT_EQ(decoderCalls().size(), c.calls);
        EXPECT_EQ(unit().commandLog().back(), kStopRfid);
    }
}

TEST_F(CardReadTest, APhotoFileThatCannotBeWrittenEndsWithMinus3) {
    std::filesystem::create_directory(photoFile());  // nothing can replace a directory
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), -3);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + 1284),
              sim::demoIdentityCard().data);
    // Without a stored photo there is nothing to decode, so the decoder is not called.
    EXPECT_TRUE(decoderCalls().empty());
    EXPECT_EQ(unit().commandLog().back(), kStopRfid);
    // No stray temporary file is left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work_.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(CardReadTest, AFailingPieceOfTheIdentityRecordEndsWithMinus2AndWritesNothing) {
    // The second 512-byte piece of the 1292-byte reply is lost.
    unit().addFault({sim::FaultKind::FailIn, kReadCard, 1});
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), -2);
    // The first piece did arrive, yet the caller's buffer is unchanged: the record is handed over
    // only once it is complete.
    EXPECT_TRUE(untouched(buffer_));
    EXPECT_FALSE(std::filesystem::exists(photoFile()));
    EXPECT_TRUE(decoderCalls().empty());
    EXPECT_EQ(unit().commandLog().back(), kStopRfid);
    EXPECT_FALSE(readerOn());
}

std::string expectedDump(const std::array<std::uint8_t, 16> &block) {
    std::string text;
    // Two digits, a space and the terminator.
    char hex[4];
    for (std::uint8_t b : block) {
        std::snprintf(hex, sizeof hex, "%02x ", b);
        text += hex;
    }
    // Sixteen bytes at three characters each make 48; zero bytes fill the remaining 52.
    text.resize(100, '\0');
    return text;
}

// Types 0x10000 to 0x1FFFF are tried at both ends and have their block read. The neighbour 0x0FFFF
// and 0x30000 get no read command, yet the call still returns 0.
TEST_F(CardReadTest, CardTypesChooseWhatIsRead) {
    const std::array<std::uint8_t, 16> block = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff,
                                                0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x0a};
    struct TypeCase {
        std::uint32_t type;
        std::optional<std::uint32_t> lengthWord;  ///< what the unit claims the block's length is
        bool read;
    };
    const TypeCase cases[] = {
        {0x1A000, std::nullopt, true},
        {0x10000, 0xFFFFFFFF, true},  // a hostile length word
                                      // changes nothing
        {0x1FFFF, 0x7FFFFFF0, true},
        {0x1A000, 0, true},
        {0x30000, std::nullopt, false},
        {0x0FFFF, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << c.type);
        // A dump left by an earlier case would break the check that unread types write none.
        std::filesystem::remove(dumpFile());
        unit().clearCommandLog();
        placeCard(sim::otherCard(c.type, block));
        // Assigned in each round, also when empty, so an override does not carry over to the next
        // case.
        unit().withState([&](sim::UnitState &s) { s.rfid.lengthWordOverride = c.lengthWord; });
        EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), 0);
        // The block goes to the dump file alone; the caller's buffer is filled only for identity
        // cards.
        EXPECT_TRUE(untouched(buffer_));
        EXPECT_FALSE(std::filesystem::exists(photoFile()));
        if (c.read) {
            EXPECT_EQ(unit().commandLog(),
                      (std::vector<std::uint32_t>{kStartRfid, kRequestCard, kReadCard, kStopRfid}));
            const auto dump = readAll(dumpFile());
            // Built from the whole range, so the zero padding is compared too and not cut at the
            // first zero.
            EXPECT_EQ(std::string(dump.begin(), dump.end()), expectedDump(block));
        } else {
            EXPECT_EQ(unit().commandLog(),
                      (std::vector<std::uint32_t>{kStartRfid, kRequestCard, kStopRfid}));
            EXPECT_FALSE(std::filesystem::exists(dumpFile()));
        }
    }
}

TEST_F(CardReadTest, TheDumpReplacesAnOlderInfoFileWithExactly100Bytes) {
    // The temporary stream closes at the end of the statement, so 500 bytes are on disk before the
    // read. Overwriting without truncating would leave the size at 500.
    std::ofstream(dumpFile()) << std::string(500, 'x');
    placeCard(sim::otherCard(0x1A000, {}));
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), 0);
    EXPECT_EQ(readAll(dumpFile()).size(), 100u);
}

TEST_F(CardReadTest, AnInfoFileThatCannotBeWrittenDoesNotFailTheRead) {
    // A directory under the dump's name makes writing fail. Unlike the photo, whose failure gives
    // -3, the dump does not affect the result.
    std::filesystem::create_directory(dumpFile());
    placeCard(sim::otherCard(0x1A000, {}));
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), 0);
    EXPECT_EQ(unit().commandLog().back(), kStopRfid);
}

TEST_F(CardReadTest, AFailingBlockReadEndsWithMinus5AndWritesNothing) {
    placeCard(sim::otherCard(0x1A000, {}));
    unit().addFault({sim::FaultKind::FailIn, kReadCard});
    // A failed block read has its own code, apart from the -2 of an identity record.
    EXPECT_EQ(IO_ReadRFIDInfo(buffer_.data()), -5);
    EXPECT_FALSE(std::filesystem::exists(dumpFile()));
    EXPECT_EQ(unit().commandLog().back(), kStopRfid);
}

TEST_F(CardReadTest, TheSamIdentityOfTheVirtualUnit) {
    unit().withState([](sim::UnitState &s) { s.rfid.sam = {5, 1, 123, 4000000000u, 7}; });
    char text[46];
    EXPECT_EQ(IO_GetSAMInfo(text, 0), 0);
    EXPECT_STREQ(text, "05-01-00000123-4000000000-7");
}

// --- The reader stop as a scope guard -------------------------------------------------------

/// A transport that takes every command and answers every read with zero bytes (status 0).
class RecordingPort final : public CUsbPort {
public:
    int Write(const CmdHeader &header, std::uint32_t, const std::uint8_t *) override {
        // Only the code is kept, in sending order, which is enough to check that the stop comes
        // last.
        codes.push_back(header.code);
        return 1;
    }
    int Read(std::uint8_t *buffer, std::uint32_t count) override {
        // Zeros in the whole reply also make its status word 0, so the start and stop commands
        // appear to succeed.
        std::fill(buffer, buffer + count, 0);
        return 1;
    }
    std::vector<std::uint32_t> codes;
};

/// A device whose card read throws; its request reports an identity card.
class ThrowingScanner final : public CDuplexScanner {
public:
    using CDuplexScanner::CDuplexScanner;
    // Reports success and an identity card, so ReadRFIDInfo goes on to the read that throws.
    std::int32_t RequestCard(std::uint32_t *cardType) override {
        *cardType = 0x20000;
        return 0;
    }
    std::int32_t ReadCard(const std::uint8_t *, std::uint8_t *, std::uint32_t *) override {
        throw std::runtime_error("card read broke");
    }
};

TEST(CardReadGuard, AnExceptionPassingThroughStillStopsTheReader) {
    RecordingPort port;
    ThrowingScanner scanner(port);
    std::vector<std::uint8_t> buffer(1284);
    // The exception must reach the caller unchanged, and the reader stop must be sent while it
    // passes through.
    EXPECT_THROW(scanner.ReadRFIDInfo(buffer.data()), std::runtime_error);
    // The overridden request sends nothing: the composite went through the device's own slots.
    EXPECT_EQ(port.codes, (std::vector<std::uint32_t>{kStartRfid, kStopRfid}));
}

}  // namespace
}  // namespace rlx::test
