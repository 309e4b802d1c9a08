// calib_stored_image_test.cpp: CalibBmpFile: entries per column, paths, bad inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calib/CorrectPixel.h"
#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Runs the correction of stored images through real files: a test builds a synthetic bitmap,
// writes it as mytest1.bmp, calls IO_CalibBmpFile and reads mytest1_calib.bmp back. Calibration
// reaches the library either as a scripted unit reply, through loadBlock, or from reference
// bitmaps through IO_SetCalibdata, and it has to be in place before the image is converted. The
// fixture collects the messages the library shows in shown_, so a test can check the error text
// beside the return value and the output bytes.
constexpr std::size_t kFileBytes = 3020150;
// A 4-byte head, four gain tables of 2576 two-byte entries and 2576 one-byte offsets: 4 + 4 * 5152
// + 2576 = 23188.
constexpr std::size_t kBlockBytes = 23188;

class StoredImageTest : public ScriptedUnitTest {
protected:
    void SetUp() override {
        ScriptedUnitTest::SetUp();
        // The lambda captures nothing, so it converts to a plain function pointer; shown_ reaches
        // it through the user argument instead.
        IO_SetMessageHandler(
            [](const char *text, const char *caption, void *user) {
                // A null caption is recorded as "-", so an expected text that starts with "-:"
                // also asserts that no caption was given.
                static_cast<std::vector<std::string> *>(user)->push_back(
                    std::string(caption ? caption : "-") + ":" + text);
            },
            &shown_);
    }
    void TearDown() override {
        // Unregistered before the fixture goes away, because the library holds a pointer to shown_
        // until then.
        IO_SetMessageHandler(nullptr, nullptr);
        ScriptedUnitTest::TearDown();
    }
    static std::vector<std::uint8_t> image() {
        std::vector<std::uint8_t> file(kFileBytes);
        // Neighbouring bytes differ by 7 and the bytes one row apart by 57 (i = 0 gives 0, i =
        // 1288 gives 9017, stored as 57), so a shift by a column or a row shows up. The header
        // bytes get the pattern too.
        for (std::size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<std::uint8_t>(i * 7 + i / 1288);
        return file;
    }
    void write(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        // A failed assertion leaves this helper only; the calling test carries on.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    /// Loads a block into the library as the unit's calibration (the reply has no last 4 bytes).
    void loadBlock(const std::vector<std::uint8_t> &block) {
        // A zero status word followed by 23184 block bytes, 23188 in all.
        std::vector<std::uint8_t> reply = le32({0});
        reply.insert(reply.end(), block.begin(), block.end() - 4);
        // Queued in pieces of up to 512 bytes: 45 full ones and a last one of 148, which std::min
        // keeps inside the vector.
        for (std::size_t at = 0; at < reply.size(); at += 512)
            unit_.queueIn(
                {reply.begin() + static_cast<std::ptrdiff_t>(at),
                 reply.begin() + static_cast<std::ptrdiff_t>(std::min(at + 512, reply.size()))});
        // The host's copy is thrown away; the call is made for the calibration it leaves in the
        // library.
        std::vector<std::uint8_t> buffer(kBlockBytes);
        ASSERT_EQ(IO_GetCalibData(buffer.data()), 0);
    }
    std::string directory() const { return dir_.path().string() + "/"; }
    std::vector<std::string> shown_;
};

TEST_F(StoredImageTest, WithTheInitialBlockOnlyTheClampApplies) {
    const auto input = image();
    write(dir_ / "mytest1.bmp", input);
    EXPECT_EQ(IO_CalibBmpFile(directory().c_str()), 0);
    const auto output = readAll(dir_ / "mytest1_calib.bmp");
    ASSERT_EQ(output.size(), kFileBytes);
    // The pattern starts 0, 7, 14, values the clamp would raise to 20, so equality here shows that
    // the header is copied and not corrected.
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + 1078, output.begin()));
    for (std::size_t i = 1078; i < kFileBytes; ++i)
        ASSERT_EQ(output[i], std::clamp<int>(input[i], 20, 240)) << i;
    EXPECT_TRUE(shown_.empty());
}

TEST_F(StoredImageTest, EachColumnTakesTheUpSideEntriesWhereItsReferenceColumnWasStored) {
    // Gain table 3 and the offsets differ at every position; the down-side positions and gain
    // tables 0 to 2 hold values that would show if they were used.
    std::vector<std::uint8_t> block(kBlockBytes);
    // Entries are little-endian, low byte first. Table 3, position 1 lands at 4 + 15456 + 2 =
    // 15462.
    const auto putGain = [&](int table, std::size_t p, std::uint16_t g) {
        block[4 + 5152 * static_cast<std::size_t>(table) + 2 * p] = static_cast<std::uint8_t>(g);
        block[4 + 5152 * static_cast<std::size_t>(table) + 2 * p + 1] =
            static_cast<std::uint8_t>(g >> 8);
    };
    for (std::size_t p = 0; p < 2576; ++p) {
        // Positions run in groups of four: the first two belong to the up side, the last two to
        // the down side.
        const bool up = p % 4 < 2;
        for (int t = 0; t < 3; ++t) putGain(t, p, 7);
        putGain(3, p, static_cast<std::uint16_t>(up ? 200 + p % 97 : 3));
        // Up-side offsets run from -11 to 11 and are stored as two's complement: position 0 holds
        // -11 as byte 245, which the int8_t cast below turns back.
        block[20612 + p] = static_cast<std::uint8_t>(up ? static_cast<int>(p % 23) - 11 : 120);
    }
    // The unit's reply cannot carry the last four offsets; the library loads them as 0.
    std::fill(block.end() - 4, block.end(), 0);
    loadBlock(block);
    const auto input = image();
    write(dir_ / "mytest1.bmp", input);
    ASSERT_EQ(IO_CalibBmpFile(directory().c_str()), 0);
    const auto output = readAll(dir_ / "mytest1_calib.bmp");
    ASSERT_EQ(output.size(), kFileBytes);
    for (std::size_t c = 0; c < 1288; ++c) {
        // Column 1287 uses position 0, 1286 position 1, 1285 position 4, ..., 0 position 2573.
        const std::size_t m = 1287 - c;
        // Columns are mirrored, then taken in pairs that fill the up-side half of each group of
        // four. Column 700 gives m = 587 and p = 4 * 293 + 1 = 1173.
        const std::size_t p = 4 * (m / 2) + m % 2;
        // 15460 is where gain table 3 starts, 4 + 3 * 5152.
        const auto gain =
            static_cast<std::uint16_t>(block[15460 + 2 * p] | block[15461 + 2 * p] << 8);
        const auto offset = static_cast<std::int8_t>(block[20612 + p]);
        // First, middle and last row: the entries depend on the column alone, so they must serve
        // all three alike.
        for (std::size_t r : {std::size_t{0}, std::size_t{1171}, std::size_t{2343}}) {
            const std::size_t at = 1078 + 1288 * r + c;
            ASSERT_EQ(output[at], CorrectPixel(input[at], offset, gain))
                << "row " << r << " column " << c;
        }
    }
}

TEST_F(StoredImageTest, AfterReferenceCalibrationUniform210Becomes229) {
    std::vector<std::uint8_t> file(kFileBytes, 10);
    write(dir_ / "offset_up.bmp", file);
    write(dir_ / "offset_down.bmp", file);
    // The 10s must be on disk as the offset references before this overwrites the buffer. The
    // header keeps its 10s; the pixels at 210 serve as both gain references and, later, as the
    // image to correct.
    std::fill(file.begin() + 1078, file.end(), 210);
    write(dir_ / "gain_up.bmp", file);
    write(dir_ / "gain_down.bmp", file);
    ASSERT_EQ(IO_SetCalibdata(), 0);
    write(dir_ / "mytest1.bmp", file);
    ASSERT_EQ(IO_CalibBmpFile(directory().c_str()), 0);
    const auto output = readAll(dir_ / "mytest1_calib.bmp");
    ASSERT_EQ(output.size(), kFileBytes);
    // A count equal to the number of pixel bytes, 3019072, means that no pixel came out different.
    EXPECT_EQ(std::count(output.begin() + 1078, output.end(), 229),
              static_cast<std::ptrdiff_t>(kFileBytes - 1078));
}

// No separator is added, so "scans" and "mytest1.bmp" make "scansmytest1.bmp" beside the
// directory. The scans directory exists but is empty, so a join that added a slash would find no
// input.
TEST_F(StoredImageTest, TheDirectoryTextIsJoinedAsItStands) {
    std::filesystem::create_directory(dir_ / "scans");
    write(dir_ / "scansmytest1.bmp", image());
    EXPECT_EQ(IO_CalibBmpFile((dir_ / "scans").c_str()), 0);
    EXPECT_EQ(readAll(dir_ / "scansmytest1_calib.bmp").size(), kFileBytes);
}

TEST_F(StoredImageTest, AMissingShortOrUnwritableFileShowsTheErrorAndWritesNothing) {
    // A recognisable earlier output: if the library opened the output before it had accepted the
    // input, these three bytes would be lost.
    const std::vector<std::uint8_t> previous = {1, 2, 3};
    write(dir_ / "mytest1_calib.bmp", previous);
    auto short_ = image();
    short_.pop_back();
    const struct {
        const char *name;
        std::vector<std::uint8_t> input;  // empty: no input file
    } cases[] = {{"missing", {}}, {"one byte short", short_}};
    for (const auto &c : cases) {
        shown_.clear();
        // Removing a file that is not there is no error, so the first case needs no special
        // handling.
        std::filesystem::remove(dir_ / "mytest1.bmp");
        if (!c.input.empty()) write(dir_ / "mytest1.bmp", c.input);
        EXPECT_EQ(IO_CalibBmpFile(directory().c_str()), 1) << c.name;
        EXPECT_EQ(shown_, std::vector<std::string>{"-:创建文件出错"}) << c.name;
        EXPECT_EQ(readAll(dir_ / "mytest1_calib.bmp"), previous) << c.name;
    }

    shown_.clear();
    write(dir_ / "mytest1.bmp", image());
    std::filesystem::remove(dir_ / "mytest1_calib.bmp");
    // The input is complete this time; a directory under the output's name is what makes the
    // output impossible to open.
    std::filesystem::create_directory(dir_ / "mytest1_calib.bmp");
    EXPECT_EQ(IO_CalibBmpFile(directory().c_str()), 1);
    EXPECT_EQ(shown_, std::vector<std::string>{"-:创建文件出错"});
    EXPECT_EQ(IO_CalibBmpFile(nullptr), 1);
}

TEST_F(StoredImageTest, AnInputThatIsNotARegularFileCannotBeOpenedAndNothingIsWritten) {
    const std::vector<std::uint8_t> previous = {1, 2, 3};
    write(dir_ / "mytest1_calib.bmp", previous);
    for (const auto kind : kSpecialFiles) {
        shown_.clear();
        // Lives for one pass of the loop, so it is destroyed before the next kind is put at the
        // same path.
        const SpecialInput input(dir_ / "mytest1.bmp", kind);
        EXPECT_EQ(IO_CalibBmpFile(directory().c_str()), 1) << specialFileName(kind);
        EXPECT_FALSE(input.readerGotStuck());
        EXPECT_EQ(shown_, std::vector<std::string>{"-:创建文件出错"});
        EXPECT_EQ(readAll(dir_ / "mytest1_calib.bmp"), previous);
    }
}

}  // namespace
}  // namespace rlx::test
