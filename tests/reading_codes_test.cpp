// reading_codes_test.cpp: faces that carry the same linear code twice (a gift card's EAN-13 or
// Code 128 printed on both ends, one of them upside down), read through `rlx420 read` and
// through IO_ReadCardData() in a child process: zxing-cpp aborted the whole process on them;
// card numbers inside codes masked by default; the card's data cleared before any refusal.
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rlx420.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;

/// An ID-1 face at 600 dpi in gray.
struct Face {
    int width = 2022;
    int height = 1275;
    std::vector<unsigned char> gray = std::vector<unsigned char>(2022u * 1275u, 235);
};

enum class Second { Beside, UpsideDown, Turned };

/// Prints \p text as \p format at (x, y), \p turns quarter turns clockwise.
void print(Face &face, ZXing::BarcodeFormat format, const std::string &text, int x, int y,
           int turns) {
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(format).setMargin(10).encode(text, 700, 180);
    for (int r = 0; r < bits.height(); ++r)
        for (int c = 0; c < bits.width(); ++c) {
            int fx = c, fy = r;
            if (turns == 2) fx = bits.width() - 1 - c, fy = bits.height() - 1 - r;
            if (turns == 1) fx = bits.height() - 1 - r, fy = c;
            const std::size_t at = static_cast<std::size_t>(y + fy) * face.width + (x + fx);
            face.gray.at(at) = bits.get(c, r) ? 25 : 235;
        }
}

Face twice(ZXing::BarcodeFormat format, const std::string &text, Second second) {
    Face face;
    print(face, format, text, 100, 100, 0);
    switch (second) {
        case Second::Beside:
            print(face, format, text, 100, 700, 0);
            break;
        case Second::UpsideDown:
            print(face, format, text, 1000, 700, 2);
            break;
        case Second::Turned:
            print(face, format, text, 1700, 300, 1);
            break;
    }
    return face;
}

void writePng(const std::filesystem::path &path, const Face &face) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(face.width);
    image.height = static_cast<png_uint_32>(face.height);
    image.format = PNG_FORMAT_GRAY;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, face.gray.data(), 0, nullptr), 0);
}

struct Case {
    const char *name;
    ZXing::BarcodeFormat format;
    const char *zxingName;
    const char *text;
    Second second;
};

const Case kCases[] = {
    {"code128 beside", ZXing::BarcodeFormat::Code128, "Code128", "GIFT-12345678", Second::Beside},
    {"code128 upside down", ZXing::BarcodeFormat::Code128, "Code128", "GIFT-12345678",
     Second::UpsideDown},
    {"code128 turned", ZXing::BarcodeFormat::Code128, "Code128", "GIFT-12345678", Second::Turned},
    {"ean13 beside", ZXing::BarcodeFormat::EAN13, "EAN-13", "4006381333931", Second::Beside},
    {"ean13 upside down", ZXing::BarcodeFormat::EAN13, "EAN-13", "4006381333931",
     Second::UpsideDown},
};

/// Every code read is the one printed, and it was read at least once.
void expectTheCode(const Json &data, const Case &c) {
    ASSERT_TRUE(data["barcodes"].is_array()) << data.dump();
    ASSERT_GE(data["barcodes"].size(), 1u) << data.dump();
    for (const Json &code : data["barcodes"]) {
        EXPECT_EQ(code["format"], c.zxingName);
        EXPECT_EQ(code["text"], c.text);
    }
}

TEST(ReadingSameCodeTwice, TheToolReadsTheCodeAndDoesNotAbort) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writePng(dir.path() / "face.png", twice(c.format, c.text, c.second));
        const ToolRun run = runTool("read face.png --json", dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectTheCode(Json::parse(run.out), c);
    }
}

/// Reads \p face through the export; exits 0 when the code was read as printed.
[[noreturn]] void readInChild(const Face &face, const Case &c) {
    RLX420ReadRequest request{};
    request.size = sizeof request;
    request.front = {face.gray.data(), face.width, face.height, 1, 600};
    RLX420CardData data{};
    data.size = sizeof data;
    const int result = IO_ReadCardData(&request, &data);
    bool ok = result == RLX420_OK && data.json != nullptr && data.barcodeCount >= 1;
    if (ok) {
        const Json read = Json::parse(data.json);
        for (const Json &code : read["barcodes"])
            ok = ok && code["text"] == c.text && code["format"] == c.zxingName;
    }
    IO_FreeCardData(&data);
    std::_Exit(ok ? 0 : 1);
}

TEST(ReadingSameCodeTwice, TheLibraryReadsTheCodeAndDoesNotAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Face face = twice(c.format, c.text, c.second);
        // In a child: an abort there fails this test instead of ending the suite.
        EXPECT_EXIT(readInChild(face, c), testing::ExitedWithCode(0), "");
    }
}

TEST(ReadingCardNumbersInCodes, AreMaskedByDefaultInTheToolAndTheLibrary) {
    const std::string pan = "4000007670799615";
    const std::string masked = "400000******9615";
    TempDir dir;
    Face face;
    print(face, ZXing::BarcodeFormat::QRCode, "%B" + pan + "^PETIT/ADA^27011010000?", 100, 100, 0);
    print(face, ZXing::BarcodeFormat::Code128, pan, 900, 700, 0);
    writePng(dir.path() / "face.png", face);
    for (const char *how : {"read face.png --json", "read face.png"}) {
        SCOPED_TRACE(how);
        const ToolRun run = runTool(how, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.find(pan), std::string::npos) << run.out;
    }
    const Json data = Json::parse(runTool("read face.png --json", dir).out);
    ASSERT_EQ(data["barcodes"].size(), 2u) << data.dump();
    for (const Json &code : data["barcodes"])
        EXPECT_NE(code["text"].get<std::string>().find(masked), std::string::npos) << code;
    const ToolRun full = runTool("read face.png --json --unmasked", dir);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    EXPECT_NE(full.out.find("%B" + pan + "^PETIT/ADA"), std::string::npos) << full.out;

    // The library's own JSON, with the number again in track 3: hidden there too.
    RLX420Track tracks[RLX420_TRACKS]{};
    const std::string track3 = ";01" + pan + "123=2701?";
    tracks[2].result = RLX420_OK;
    tracks[2].length = static_cast<unsigned>(track3.size());
    std::memcpy(tracks[2].data, track3.data(), track3.size());
    RLX420ReadRequest request{};
    request.size = sizeof request;
    request.front = {face.gray.data(), face.width, face.height, 1, 600};
    request.tracks = tracks;
    RLX420CardData read{};
    read.size = sizeof read;
    ASSERT_EQ(IO_ReadCardData(&request, &read), RLX420_OK);
    const std::string json = read.json;
    IO_FreeCardData(&read);
    EXPECT_EQ(json.find(pan), std::string::npos) << json;
    EXPECT_NE(json.find(masked), std::string::npos) << json;
}

TEST(ReadingCardData, TheResultIsClearedBeforeAnyRefusalSoItsFreeIsAlwaysSafe) {
    RLX420ReadRequest request{};
    request.size = sizeof request;
    for (const RLX420ReadRequest *asked : {static_cast<const RLX420ReadRequest *>(nullptr),
                                           static_cast<const RLX420ReadRequest *>(&request)}) {
        RLX420ReadRequest small{};
        small.size = offsetof(RLX420ReadRequest, orientationCue) - 1;
        for (const RLX420ReadRequest *r : {asked, static_cast<const RLX420ReadRequest *>(&small)}) {
            if (r == &request) continue;
            RLX420CardData data;
            std::memset(&data, 0xA5, sizeof data);  // as a host's own struct may hold
            data.size = sizeof data;
            EXPECT_EQ(IO_ReadCardData(r, &data), RLX420_E_INVALID);
            EXPECT_EQ(data.json, nullptr);
            EXPECT_EQ(data.jsonLength, 0u);
            IO_FreeCardData(&data);  // ASan: no bad free
        }
    }
    // A data struct of a size too small is not written beyond it.
    RLX420CardData data;
    std::memset(&data, 0xA5, sizeof data);
    data.size = 4;
    EXPECT_EQ(IO_ReadCardData(&request, &data), RLX420_E_INVALID);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(&data)[sizeof data.size], 0xA5);
}

TEST(ReadingCardData, TheScansCueForTheWayUpStaysAndTheReadingsFillsInWhereItHadNone) {
    // A face with a code: the reading's own cue is "barcode".
    Face face;
    print(face, ZXing::BarcodeFormat::Code128, "RLX-CUE-1", 100, 100, 0);
    auto cueOf = [&](std::size_t size, int scanCue) {
        RLX420ReadRequest request{};
        request.size = static_cast<unsigned>(size);
        request.front = {face.gray.data(), face.width, face.height, 1, 600};
        request.orientationCue = scanCue;
        RLX420CardData data{};
        data.size = sizeof data;
        EXPECT_EQ(IO_ReadCardData(&request, &data), RLX420_OK);
        const Json json = data.json ? Json::parse(data.json) : Json();
        IO_FreeCardData(&data);
        return json["orientation_cue"];
    };
    EXPECT_EQ(cueOf(sizeof(RLX420ReadRequest), RLX420_CUE_NONE), "barcode");
    EXPECT_EQ(cueOf(sizeof(RLX420ReadRequest), RLX420_CUE_STRIPE), "stripe");
    EXPECT_EQ(cueOf(sizeof(RLX420ReadRequest), RLX420_CUE_TEXT), "text");
    // A request sized before the member: no cue of the scan's.
    EXPECT_EQ(cueOf(offsetof(RLX420ReadRequest, orientationCue), RLX420_CUE_STRIPE), "barcode");
}

TEST(ReadingCardData, TheToolsCueForTheWayUpIsTheLibrarysRule) {
    // Deskewed, not turned: nothing decided the scan's way up, and the reading's zone says it.
    TempDir dir;
    const ToolRun run =
        runTool("--sim scan --card deskew --read --json -o out", dir, "RLX420_SIM_CARDS=id");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json card = Json::parse(run.out)["cards"][0];
    ASSERT_TRUE(card["mrz"].is_object()) << run.out;
    EXPECT_EQ(card["orientation_cue"], "mrz");
    // Turned upright, the scan's own cue stays.
    const ToolRun upright =
        runTool("--sim scan --card upright --read --json -o up", dir, "RLX420_SIM_CARDS=id");
    ASSERT_EQ(upright.exitCode, 0) << upright.err;
    const Json turned = Json::parse(upright.out)["cards"][0];
    EXPECT_FALSE(turned["orientation_cue"].is_null()) << upright.out;
}

}  // namespace
}  // namespace rlx::test
