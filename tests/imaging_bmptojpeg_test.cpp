// imaging_bmptojpeg_test.cpp: what BmpToJpeg answers for a missing file, a missing or broken
// companion library, a missing or throwing entry point, and that it hands the companion the
// host's arguments unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rlx420.h"
#include "support/Fixtures.h"

namespace {

using rlx::test::ScopedEnv;
using rlx::test::TempDir;

const std::string kFakeDir = std::string(RLX420_TEST_LIBDIR) + "/fakejpeg/";

void writeText(const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary) << text;
}

/// True while a library file with this path is mapped into the process.
bool isMapped(const std::filesystem::path &library) {
    const std::string wanted = std::filesystem::canonical(library).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= wanted.size() && line.ends_with(wanted)) return true;
    return false;
}

class BmpToJpegResult : public ::testing::Test {
protected:
    /// Points the system directory at \p dir for the rest of the test.
    void useSystemDir(const std::string &dir) {
        systemDir_.reset();  // restore the old value before the next one is saved
        systemDir_ = std::make_unique<ScopedEnv>("RLX420_SYSTEM_DIR", dir);
    }
    std::string bitmap() const { return (dir_ / "card.bmp").string(); }

    void SetUp() override { writeText(dir_ / "card.bmp", "BM not really a bitmap"); }

    TempDir dir_;
    std::unique_ptr<ScopedEnv> systemDir_;
    ScopedEnv record_{"RLX420_FAKEJPEG_RECORD", (dir_ / "record.txt").string()};
};

TEST_F(BmpToJpegResult, UnopenableFileIsMinusTwoAndTheLibraryIsNeverCalled) {
    useSystemDir(kFakeDir + "recording");
    EXPECT_EQ(BmpToJpeg((dir_ / "missing.bmp").c_str(), 90), -2);
    EXPECT_EQ(BmpToJpeg(nullptr, 90), -2);
    EXPECT_EQ(BmpToJpeg("", 90), -2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "record.txt"));
}

TEST_F(BmpToJpegResult, AnInputThatIsNotARegularFileIsMinusTwoAtOnce) {
    useSystemDir(kFakeDir + "recording");
    for (const auto kind : rlx::test::kSpecialFiles) {
        const rlx::test::SpecialInput input(dir_ / "special.bmp", kind);
        EXPECT_EQ(BmpToJpeg((dir_ / "special.bmp").c_str(), 90), -2)
            << rlx::test::specialFileName(kind);
        EXPECT_FALSE(input.readerGotStuck());
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "record.txt"));
}

TEST_F(BmpToJpegResult, LibraryThatCannotBeLoadedIsMinusOne) {
    TempDir empty;
    useSystemDir(empty.path().string());
    EXPECT_EQ(BmpToJpeg(bitmap().c_str(), 90), -1);

    // A file of that name that is not a shared library fails to load just the same.
    writeText(empty / "libMQV210Jpeg.so", "not an ELF file");
    EXPECT_EQ(BmpToJpeg(bitmap().c_str(), 90), -1);
}

TEST_F(BmpToJpegResult, MissingOrThrowingEntryPointIsMinusThreeAndTheLibraryIsReleased) {
    for (const char *variant : {"noentry", "throwing"}) {
        SCOPED_TRACE(variant);
        useSystemDir(kFakeDir + variant);
        const auto library = std::filesystem::path(kFakeDir + variant) / "libMQV210Jpeg.so";
        ASSERT_TRUE(std::filesystem::exists(library));
        EXPECT_EQ(BmpToJpeg(bitmap().c_str(), 90), -3);
        EXPECT_FALSE(isMapped(library));
    }
}

TEST_F(BmpToJpegResult, CompanionGetsTheHostsArgumentsUnchangedAndItsResultIsNotExamined) {
    useSystemDir(kFakeDir + "recording");
    const auto library = std::filesystem::path(kFakeDir) / "recording" / "libMQV210Jpeg.so";
    // The recording companion answers 0 ("failed"); the export still reports the call as made.
    const std::filesystem::path odd = dir_ / "scan \xC3\xA9 1.BMP";
    writeText(odd, "x");
    for (const auto &[path, param] :
         {std::pair{bitmap(), -12345}, std::pair{odd.string(), 0x7FFFFFFF}}) {
        ASSERT_EQ(BmpToJpeg(path.c_str(), param), 0);
        EXPECT_EQ(rlx::test::readAll(dir_ / "record.txt"), [&] {
            const std::string text = path + "\n" + std::to_string(param) + "\n";
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }());
    }
    EXPECT_FALSE(isMapped(library));
}

}  // namespace
