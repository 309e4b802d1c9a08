// calib_reference_test.cpp: SetCalibdata from the four reference bitmaps, and the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calib/CalibData.h"
#include "calib/ReferenceCalibration.h"
#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Writes made-up offset and gain bitmaps for the up and down sides, builds the calibration from
// them, and checks the block, mostly through the dump file. A Pixel function gives each image's
// brightness by row and column. Expected gains follow 230 / (gain level - offset level) * 256, cut
// to a whole number. The fixture also records the library's messages, so a test can check that a
// failure stays silent. The file size is 1078 header bytes plus 2344 rows of 1288 bytes.
constexpr std::size_t kFileBytes = 3020150;
using Pixel = std::function<std::uint8_t(std::size_t row, std::size_t column)>;

// An empty caption and a null one are different results here, hence the optional.
struct Shown {
    std::string text;
    std::optional<std::string> caption;
};

// The user pointer is the fixture's shown_ vector, as passed to IO_SetMessageHandler.
void recordMessage(const char *text, const char *caption, void *user) {
    static_cast<std::vector<Shown> *>(user)->push_back(
        {text, caption != nullptr ? std::optional<std::string>(caption) : std::nullopt});
}

// Builds at least a full-size file, so the pixel loop stays in bounds even for a short one, and
// cuts it to the wanted length at the end.
std::vector<std::uint8_t> bitmap(const Pixel &pixel, std::size_t bytes = kFileBytes) {
    std::vector<std::uint8_t> file(std::max(bytes, kFileBytes), 0);
    // A byte pattern, not a real bitmap header: the calibration gets its layout from fixed
    // positions.
    for (std::size_t i = 0; i < 1078; ++i) file[i] = static_cast<std::uint8_t>(i * 31);
    for (std::size_t r = 0; r < 2344; ++r)
        for (std::size_t c = 0; c < 1288; ++c) file[1078 + 1288 * r + c] = pixel(r, c);
    file.resize(bytes);
    return file;
}

Pixel uniform(std::uint8_t value) {
    return [value](std::size_t, std::size_t) { return value; };
}

class ReferenceCalibrationTest : public VirtualUnitTest {
protected:
    void SetUp() override {
        VirtualUnitTest::SetUp();
        IO_SetMessageHandler(recordMessage, &shown_);
    }
    // The handler holds a pointer into this fixture, so it is removed before the fixture goes
    // away.
    void TearDown() override {
        IO_SetMessageHandler(nullptr, nullptr);
        VirtualUnitTest::TearDown();
    }
    void write(const std::string &name, const std::vector<std::uint8_t> &bytes) {
        std::FILE *f = std::fopen((dir_ / name).c_str(), "wb");
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void writeSet(const Pixel &offsetUp, const Pixel &gainUp, const Pixel &offsetDown,
                  const Pixel &gainDown) {
        write("offset_up.bmp", bitmap(offsetUp));
        write("gain_up.bmp", bitmap(gainUp));
        write("offset_down.bmp", bitmap(offsetDown));
        write("gain_down.bmp", bitmap(gainDown));
    }
    /// The block as the dump file holds it.
    std::optional<CalibData> dump() {
        const auto bytes = readAll(dir_ / "calibrate.txt");
        // The dump is the block's raw bytes: a 4-byte flag, 4 tables of 2576 two-byte gains and
        // 2576 offsets, 23188 in all. Another length gives no block.
        if (bytes.size() != sizeof(CalibData)) return std::nullopt;
        CalibData block;
        std::memcpy(&block, bytes.data(), sizeof block);
        return block;
    }
    std::vector<Shown> shown_;
};

TEST_F(ReferenceCalibrationTest, UniformReferencesGiveOneOffsetAndGainPerSide) {
    const struct {
        std::uint8_t offsetLevel, gainLevel;
        // For levels 10 and 210: 230 / 200 * 256 = 294.4, stored as 294. For 20 and 66: 230 / 46 *
        // 256 = 1280.
        std::uint16_t gain;
    } cases[] = {{10, 210, 294}, {10, 240, 256}, {0, 230, 256}, {20, 66, 1280}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &up = cases[i];
        // The down side takes the next case, wrapping at the end, so the sides differ and a swap
        // would show.
        const auto &down = cases[(i + 1) % std::size(cases)];
        writeSet(uniform(up.offsetLevel), uniform(up.gainLevel), uniform(down.offsetLevel),
                 uniform(down.gainLevel));
        ASSERT_EQ(IO_SetCalibdata(), 0);
        const auto block = dump();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->flag, 1);
        for (std::size_t p = 0; p < 2576; ++p) {
            // Positions run in groups of four, two from the up side and then two from the down
            // side.
            const bool upSide = p % 4 < 2;
            const auto &side = upSide ? up : down;
            ASSERT_EQ(block->gain[3][p], side.gain) << "case " << i << " position " << p;
            ASSERT_EQ(block->offset[p], side.offsetLevel) << "case " << i << " position " << p;
            // The references set gain table 3 only; the other tables keep 256, which is a factor
            // of 1.
            for (int t = 0; t < 3; ++t) ASSERT_EQ(block->gain[t][p], 256);
        }
    }
    EXPECT_TRUE(shown_.empty());
}

TEST_F(ReferenceCalibrationTest, TheUpSideIsStoredMirroredAndTheDownSideInOrder) {
    // Per column its own offset and a gain level above it by 200, 230, 115 or 46.
    const auto upOffset = [](std::size_t c) { return static_cast<std::uint8_t>(c % 20); };
    // A different pattern from the up side's, so an offset taken from the wrong side or column is
    // noticed.
    const auto downOffset = [](std::size_t c) { return static_cast<std::uint8_t>((c * 7) % 19); };
    // The highest level is 19 + 230 = 249, so no sum overflows its byte.
    const std::uint8_t rise[4] = {200, 230, 115, 46};
    const std::uint16_t gain[4] = {294, 256, 512, 1280};
    writeSet([&](std::size_t, std::size_t c) { return upOffset(c); },
             [&](std::size_t, std::size_t c) {
                 return static_cast<std::uint8_t>(upOffset(c) + rise[c % 4]);
             },
             [&](std::size_t, std::size_t c) { return downOffset(c); },
             [&](std::size_t, std::size_t c) {
                 // Shifted by one column against the up side, so that the gains of the two sides
                 // differ as well.
                 return static_cast<std::uint8_t>(downOffset(c) + rise[(c + 1) % 4]);
             });
    ASSERT_EQ(IO_SetCalibdata(), 0);
    const auto block = dump();
    ASSERT_TRUE(block);
    for (std::size_t j = 0; j < 644; ++j) {
        // Group 0 takes up columns 1287 and 1286 and down columns 0 and 1; group 643 takes up
        // columns 1 and 0 and down columns 1286 and 1287.
        const std::size_t up0 = 1287 - 2 * j, up1 = 1286 - 2 * j, down0 = 2 * j, down1 = 2 * j + 1;
        ASSERT_EQ(block->offset[4 * j], upOffset(up0)) << j;
        ASSERT_EQ(block->offset[4 * j + 1], upOffset(up1)) << j;
        ASSERT_EQ(block->offset[4 * j + 2], downOffset(down0)) << j;
        ASSERT_EQ(block->offset[4 * j + 3], downOffset(down1)) << j;
        ASSERT_EQ(block->gain[3][4 * j], gain[up0 % 4]) << j;
        ASSERT_EQ(block->gain[3][4 * j + 1], gain[up1 % 4]) << j;
        ASSERT_EQ(block->gain[3][4 * j + 2], gain[(down0 + 1) % 4]) << j;
        ASSERT_EQ(block->gain[3][4 * j + 3], gain[(down1 + 1) % 4]) << j;
    }
}

TEST_F(ReferenceCalibrationTest, OutliersDarkColumnsAndOversizedGainsAreHandledPerColumn) {
    // Column 5: one sampled 0 among 200s is replaced by the mean. Column 7: its gain level equals
    // its offset. Column 9: a gain level half a step above its offset needs more than 16 bits.
    // Column 11: an offset byte of 200 reads as -56.
    const auto offsetUp = [](std::size_t, std::size_t c) -> std::uint8_t {
        return c == 7 || c == 9 ? 100 : c == 11 ? 200 : 0;
    };
    const auto gainUp = [](std::size_t r, std::size_t c) -> std::uint8_t {
        // Row 600 is one of the sampled rows, so the 0 does enter the column's samples.
        if (c == 5) return r == 600 ? 0 : 200;
        if (c == 7) return 100;
        // Sampled rows are even, so r / 2 alternates between odd and even from one to the next:
        // half the samples are 100 and half 101, a mean of 100.5.
        if (c == 9) return static_cast<std::uint8_t>(100 + (r / 2) % 2);
        if (c == 11) return 174;
        return 200;
    };
    writeSet(offsetUp, gainUp, uniform(0), uniform(200));
    ASSERT_EQ(IO_SetCalibdata(), 0);
    const auto block = dump();
    ASSERT_TRUE(block);
    // Finds the entry of an up-side column by undoing the mirroring: column 5 gives m = 1282,
    // which is group 641, slot 0, position 2564.
    const auto upGain = [&](std::size_t c) {
        const std::size_t m = 1287 - c;
        return block->gain[3][4 * (m / 2) + m % 2];
    };
    EXPECT_EQ(upGain(5), 294);
    // 230 * 256: a difference of 0 gives the same gain as a difference of 1.
    EXPECT_EQ(upGain(7), 58880);
    // 230 / 0.5 * 256 = 117760, held at the 16-bit maximum.
    EXPECT_EQ(upGain(9), 65535);
    EXPECT_EQ(upGain(11), 256);  // 230 / (174 + 56) * 256
    EXPECT_EQ(upGain(4), 294);
    // One message for the one column not above its offset; the implausible gains and offsets
    // found after the build are logged, not shown.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "OFFSET < GAIN");
    EXPECT_FALSE(shown_[0].caption);
}

TEST_F(ReferenceCalibrationTest, OnlyTheFirst3020150BytesAndTheSampledRowsCount) {
    writeSet(uniform(10), uniform(210), uniform(10), uniform(210));
    ASSERT_EQ(IO_SetCalibdata(), 0);
    const auto baseline = readAll(dir_ / "calibrate.txt");
    ASSERT_EQ(baseline.size(), 23188u);

    // Header, rows before 500, odd rows, rows after 2098 and bytes past the end all change.
    const auto noisy = [](std::uint8_t level) {
        return bitmap(
            [level](std::size_t r, std::size_t c) {
                // These are 800 rows. Every other row gets a value that would shift the averages
                // if it were read.
                const bool sampled = r >= 500 && r <= 2098 && r % 2 == 0;
                return sampled ? level : static_cast<std::uint8_t>(r * 13 + c);
            },
            kFileBytes + 1);
    };
    // Only the up-side files are replaced; the down-side ones stay as the baseline had them, so
    // the whole dump can be compared.
    auto offsetFile = noisy(10);
    for (std::size_t i = 0; i < 1078; ++i) offsetFile[i] = 0xA5;
    offsetFile.back() = 0xFF;
    write("offset_up.bmp", offsetFile);
    write("gain_up.bmp", noisy(210));
    ASSERT_EQ(IO_SetCalibdata(), 0);
    EXPECT_EQ(readAll(dir_ / "calibrate.txt"), baseline);
}

TEST_F(ReferenceCalibrationTest, AShortReferenceFailsItsStepWithoutDumpOrMessage) {
    writeSet(uniform(10), uniform(210), uniform(10), uniform(210));
    // One byte short, in the file that is read last: even after three good steps nothing is
    // dumped.
    write("gain_down.bmp", bitmap(uniform(210), kFileBytes - 1));
    EXPECT_EQ(IO_SetCalibdata(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calibrate.txt"));
    EXPECT_TRUE(shown_.empty());
}

TEST_F(ReferenceCalibrationTest, AReferenceThatIsNotARegularFileFailsItsStepAtOnce) {
    writeSet(uniform(10), uniform(210), uniform(10), uniform(210));
    // All kinds take the place of the first reference to be read, so the first step has to fail.
    for (const auto kind : kSpecialFiles) {
        const SpecialInput input(dir_ / "offset_up.bmp", kind);
        EXPECT_EQ(IO_SetCalibdata(), 1) << specialFileName(kind);
        EXPECT_FALSE(input.readerGotStuck());
        EXPECT_FALSE(std::filesystem::exists(dir_ / "calibrate.txt"));
        EXPECT_TRUE(shown_.empty());
    }
}

TEST_F(ReferenceCalibrationTest, AMissingDownOffsetLeavesTheUpSideStoredAndNoDump) {
    // The earlier steps succeed and change the block the library holds, though the call as a whole
    // fails.
    writeSet(uniform(10), uniform(210), uniform(10), uniform(210));
    std::filesystem::remove(dir_ / "offset_down.bmp");
    EXPECT_EQ(IO_SetCalibdata(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calibrate.txt"));
    // The stored-image correction uses the up-side entries: 210 becomes (210 - 10) * 294 / 256.
    write("mytest1.bmp", bitmap(uniform(210)));
    ASSERT_EQ(IO_CalibBmpFile((dir_.path().string() + "/").c_str()), 0);
    const auto out = readAll(dir_ / "mytest1_calib.bmp");
    ASSERT_EQ(out.size(), kFileBytes);
    // 200 * 294 / 256 = 229.7, cut to 229. The first and last pixels are checked.
    EXPECT_EQ(out[1078], 229);
    EXPECT_EQ(out[kFileBytes - 1], 229);
}

TEST_F(ReferenceCalibrationTest, ADumpThatCannotBeWrittenShowsItsPathAndStillSucceeds) {
    writeSet(uniform(10), uniform(210), uniform(10), uniform(210));
    // A directory of that name keeps the dump from being opened for writing.
    std::filesystem::create_directory(dir_ / "calibrate.txt");
    EXPECT_EQ(IO_SetCalibdata(), 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, (dir_ / "calibrate.txt").string());
    EXPECT_EQ(shown_[0].caption, "DLL");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "calibrate.txt"));
}

TEST_F(ReferenceCalibrationTest, AFailingStepLeavesWhatTheEarlierStepsStored) {
    writeSet(uniform(10), uniform(210), uniform(12), uniform(210));
    const struct {
        const char *missing;
        int step;
        // The up offsets are stored only once the up gains have been read too, so a missing
        // gain_up.bmp leaves both untouched. The down offsets are stored in step 3 already and
        // remain when step 4 fails.
        bool upStored, downOffsetsStored;
    } cases[] = {{"offset_up.bmp", 1, false, false},
                 {"gain_up.bmp", 2, false, false},
                 {"offset_down.bmp", 3, true, false},
                 {"gain_down.bmp", 4, true, true}};
    for (const auto &c : cases) {
        const auto saved = readAll(dir_ / c.missing);
        std::filesystem::remove(dir_ / c.missing);
        CalibData block;
        // Gives known starting values, offset 0 and gain 256, so an entry that was not stored can
        // be recognised.
        block.setUnity();
        EXPECT_EQ(BuildCalibFromReferences(block), c.step);
        // Puts the file back, so that the next case lacks only its own.
        write(c.missing, saved);
        EXPECT_EQ(block.offset[0], c.upStored ? 10 : 0) << c.missing;
        EXPECT_EQ(block.gain[3][1], c.upStored ? 294 : 256) << c.missing;
        EXPECT_EQ(block.offset[2], c.downOffsetsStored ? 12 : 0) << c.missing;
        // No case completes step 4, so the down gain never changes; levels 12 and 210 would have
        // given 297.
        EXPECT_EQ(block.gain[3][3], 256) << c.missing;
    }
}

}  // namespace
}  // namespace rlx::test
