// tool_read_test.cpp: `rlx420 scan --read` and `rlx420 read` as a user runs them on the virtual
// unit's pile: each card's data as the unit printed it (its report), the same from the saved
// images, at 600 and 300 dpi, and card numbers masked unless asked for; a file read at the
// resolution it states.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ImageDecode.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;

// Reads the unit's report, one JSON object per line, in file order. A missing file gives an empty
// list, and a line that is no JSON throws, so callers that index the result need the run to have
// written it.
std::vector<Json> reportOf(const TempDir &dir) {
    std::vector<Json> cards;
    std::ifstream report(dir.path() / "report.jsonl");
    for (std::string line; std::getline(report, line);) cards.push_back(Json::parse(line));
    return cards;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a check that something is absent from it needs a second check that something is
// present.
std::string fileText(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

/// The card's zone and codes in a data object are what the unit printed.
void expectAsPrinted(const Json &data, const Json &printed, bool codes) {
    // The report must carry the zone key on every card, null when there is none, because a const
    // Json may not be indexed with a key it lacks.
    if (printed["zone"].is_null()) {
        EXPECT_TRUE(data["mrz"].is_null());
    } else {
        // ASSERT leaves this helper alone, not the test that called it; the caller goes on to its
        // next check with the failure recorded.
        ASSERT_TRUE(data["mrz"].is_object());
        EXPECT_EQ(data["mrz"]["lines"], printed["zone"]["lines"]);
        EXPECT_TRUE(data["mrz"]["valid"].get<bool>());
    }
    if (!codes) return;
    ASSERT_EQ(data["barcodes"].size(), printed["codes"].size());
    // Codes are matched by payload, not by position, since the reader may find them in another
    // order than they were printed. The equal sizes asserted above rule out extra codes.
    for (const Json &code : printed["codes"]) {
        bool found = false;
        for (const Json &b : data["barcodes"]) found = found || b["text"] == code["payload"];
        EXPECT_TRUE(found) << code.dump();
    }
}

// The number of designs here is tied to --count 7 and to both size checks below; change them
// together. The string opens the environment argument, and further settings follow it after a
// space.
const char *kPile = "RLX420_SIM_CARDS=id,idfra,licence,bank,small,portrait,banded";

TEST(ToolRead, ScanReadGivesWhatTheUnitPrintedAndReadGivesTheSameFromTheFiles) {
    for (const char *dpi : {"600", "300"}) {
        SCOPED_TRACE(dpi);
        TempDir dir;
        const ToolRun run = runTool(
            std::string("--sim scan --read --json --count 7 --wait 5 --dpi ") + dpi + " -o out",
            dir, std::string(kPile) + " RLX420_SIM_REPORT=report.jsonl");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Json out = Json::parse(run.out);
        const std::vector<Json> report = reportOf(dir);
        ASSERT_EQ(out["cards"].size(), 7u);
        ASSERT_EQ(report.size(), 7u);
        // Card i of the tool's output is paired with line i of the report, so both must be in the
        // order the cards were fed.
        for (std::size_t i = 0; i < report.size(); ++i) {
            SCOPED_TRACE(report[i]["design"].get<std::string>());
            const Json &card = out["cards"][i];
            // Read from the 600 dpi faces whatever the images are written at.
            expectAsPrinted(card, report[i], true);
            // Pixels over millimetres times 25.4 gives the dpi of the written image: 1011 pixels
            // over 85.6 mm is 300. The 5 dpi of slack allows for rounding and for the measured
            // edges.
            EXPECT_NEAR(card["width"].get<double>() / card["width_mm"].get<double>() * 25.4,
                        std::stod(dpi), 5);
            // The saved images give the same data (their codes only at 600 dpi).
            const ToolRun read = runTool("read " + card["front"].get<std::string>() + " " +
                                             card["back"].get<std::string>() + " --json",
                                         dir);
            ASSERT_EQ(read.exitCode, 0) << read.err;
            // The dpi is wrapped in a string because comparing two char pointers would compare
            // addresses, not text.
            expectAsPrinted(Json::parse(read.out), report[i], std::string(dpi) == "600");
        }
    }
}

TEST(ToolRead, CardNumbersAreMaskedUnlessAskedFor) {
    TempDir dir;
    const ToolRun run = runTool("--sim scan --read --json -o out", dir,
                                "RLX420_SIM_CARDS=bank RLX420_SIM_REPORT=report.jsonl");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The second track is one start character, the card number, then '='. With '=' at index 17,
    // substr(1, 16) takes the 16 digits between them.
    const std::string track = reportOf(dir)[0]["stripe"]["tracks"][1].get<std::string>();
    const std::string pan = track.substr(1, track.find('=') - 1);
    // The mask keeps the first six and last four digits. Sizes are unsigned, so a number under 10
    // digits would wrap the count of stars; 16 digits give 400012******9010.
    ASSERT_GE(pan.size(), 13u);
    const std::string masked =
        pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
    const Json card = Json::parse(run.out)["cards"][0];
    // The number was taken from the second track but is compared with the first track's field, so
    // the bank card must carry the same number on both.
    EXPECT_EQ(card["stripe_fields"]["track1"]["card_number"], masked);
    const std::string stripe = fileText(dir.path() / card["stripe"].get<std::string>());
    // The whole number must be missing from everything the run produced: its output, its
    // diagnostics and the saved stripe file.
    for (const std::string *text : {&run.out, &run.err, &stripe}) {
        EXPECT_EQ(text->find(pan), std::string::npos) << *text;
    }
    // This also proves that the stripe file was found, since an empty string would have passed the
    // search above.
    EXPECT_NE(stripe.find(masked), std::string::npos);

    // The terminal's summary and the stripe command mask it too; --unmasked shows it.
    const ToolRun summary = runTool("--sim scan --read -o plain", dir, "RLX420_SIM_CARDS=bank");
    // The number from the first run's report is used for all later runs, which relies on the bank
    // design carrying the same number each time.
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_EQ(summary.out.find(pan), std::string::npos);
    EXPECT_NE(summary.out.find(masked), std::string::npos);
    for (const char *arguments : {"--sim stripe", "--sim stripe --json", "--sim stripe --raw"}) {
        const ToolRun stripeRun = runTool(arguments, dir, "RLX420_SIM_CARDS=bank");
        ASSERT_EQ(stripeRun.exitCode, 0) << stripeRun.err;
        EXPECT_EQ(stripeRun.out.find(pan), std::string::npos) << arguments;
    }
    const ToolRun full = runTool("--sim stripe --unmasked", dir, "RLX420_SIM_CARDS=bank");
    EXPECT_NE(full.out.find(pan), std::string::npos);
    const ToolRun fullScan =
        runTool("--sim scan --read --json --unmasked -o full", dir, "RLX420_SIM_CARDS=bank");
    EXPECT_EQ(Json::parse(fullScan.out)["cards"][0]["stripe_fields"]["track1"]["card_number"], pan);
}

TEST(ToolRead, ReadRefusesWhatIsNoImage) {
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool opens the file.
    std::ofstream(dir.path() / "note.png") << "not an image";
    const ToolRun run = runTool("read note.png", dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("note.png"), std::string::npos) << run.err;
    EXPECT_EQ(runTool("read missing.png", dir).exitCode, 1);
    // None of these files exists, yet the exit code is 2 and not the 1 of a missing file: the
    // number of names is judged before any is opened.
    EXPECT_EQ(runTool("read a.png b.png c.png", dir).exitCode, 2);
}

TEST(ToolRead, AScanWithTheChipSaysWhatTheChipGaveAndWritesTheCardAllTheSame) {
    struct Case {
        const char *what, *environment, *summary, *warning;
    };
    // A null warning marks the cases in which the photo must be decoded; the last check below then
    // looks for the bitmap instead of a message. Each environment is added to a pile of one
    // identity card.
    const Case cases[] = {
        {"agreeing holder", "RLX420_SYSTEM_DIR=" RLX420_TEST_DECODER_DIR,
         "; chip 王小明, 男性, born 1990-03-07; chip and mrz agree", nullptr},
        {"another holder", "RLX420_SIM_CHIP=other RLX420_SYSTEM_DIR=" RLX420_TEST_DECODER_DIR,
         "; chip 李华, 女性, born 1985-11-22; chip and mrz differ (birth_date, expiry_date, sex)",
         nullptr},
        {"no chip", "RLX420_SIM_CHIP=none",
         "; chip not there: no chip answered in the reader's field", "did not answer"},
        {"no SAM and no decoder", "RLX420_SIM_SAM=none RLX420_SYSTEM_DIR=/nonexistent",
         " (photo not decoded) (no SAM answered); chip and mrz agree", "photo not decoded"},
        {"a read failed half way", "RLX420_SIM_FAULT=fail-in:aa550c05",
         "; chip could not be read (the read failed half way)", "could not be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ToolRun run = runTool("--sim scan --chip --dpi 300 -o out", dir,
                                    std::string("RLX420_SIM_CARDS=id ") + c.environment);
        // Trouble with the chip does not fail the scan: in every case the exit code is 0, the
        // printed zone is read and the front image is written.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("zone TD1 on the back, valid"), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "out" / "front.png"));
        if (c.warning != nullptr)
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        else
            EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "out/chip/Picture.bmp"));
    }
}

}  // namespace
}  // namespace rlx::test

namespace rlx::test {
namespace {

/// \p png with a pHYs chunk of \p dpi put before its image data.
std::vector<unsigned char> withDensity(std::vector<unsigned char> png, int dpi) {
    // PNG states density in pixels per metre, and an inch is 0.0254 m: 600 dpi becomes 23622.
    const std::uint32_t perMetre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum. The data here is
    // 9 bytes, two densities and a unit, so 21 in all. Numbers are stored high byte first.
    unsigned char chunk[21] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            chunk[8 + 4 * k + i] = static_cast<unsigned char>(perMetre >> (24 - 8 * i));
    chunk[16] = 1;  // per metre
    // The checksum covers the type and the data but not the length: 4 + 9 = 13 bytes from offset
    // 4.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk + 4, 13));
    for (int i = 0; i < 4; ++i) chunk[17 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    // The signature takes 8 bytes and the header chunk 25 (4 + 4 + 13 + 4), so the insertion falls
    // at offset 33. The parameter is a copy, which leaves the caller's bytes without the chunk for
    // the second pass.
    png.insert(png.begin() + 8 + 25, chunk, chunk + sizeof chunk);  // after the header chunk
    return png;
}

TEST(ToolRead, AFileOfACardInALargerPictureIsReadAtTheResolutionItStates) {
    // A specimen card's back, lying in a picture twice its size: told from the picture's size
    // alone, the card would be taken for twice as large as it is.
    const std::filesystem::path specimens = RLX420_TEST_SPECIMENS;
    const DecodedImage card = decodePng(specimens / "deu-rp-back.png");
    ASSERT_TRUE(card.ok);
    const int width = 2 * card.width, height = 2 * card.height;
    std::vector<unsigned char> picture(static_cast<std::size_t>(width) * height * 3, 235);
    // The card is laid 60 pixels from the left and 40 from the top of the light gray picture. A
    // gray card's single component is repeated into all three channels.
    for (int y = 0; y < card.height; ++y)
        for (int x = 0; x < card.width; ++x)
            for (int c = 0; c < 3; ++c)
                picture[(static_cast<std::size_t>(y + 40) * width + x + 60) * 3 + c] =
                    card.pixels[(static_cast<std::size_t>(y) * card.width + x) * card.components +
                                (card.components == 3 ? c : 0)];
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // This libpng macro sets size itself, though no address is passed. The buffer is made that
    // large, and the real write then reports the bytes used.
    ASSERT_TRUE(png_image_write_get_memory_size(png, size, 0, picture.data(), 0, nullptr));
    std::vector<unsigned char> bytes(size);
    ASSERT_TRUE(
        png_image_write_to_memory(&png, bytes.data(), &size, 0, picture.data(), 0, nullptr));
    bytes.resize(size);
    // The card's own resolution: 85.6 mm across its width.
    const int dpi = static_cast<int>(std::lround(card.width * 25.4 / 85.6));

    TempDir dir;
    const std::vector<std::string> printed = {"ARD<<Y701001V51<<<<<<<<<<<<<<<",
                                              "7611027M1609189IND<<<<<<<<<<<2",
                                              "SINGH<<JASIN<ALI<<<<<<<<<<<<<<"};
    // Both passes use the same pixels and expect the same lines; the density chunk is the sole
    // difference between the files.
    for (const bool stated : {true, false}) {
        SCOPED_TRACE(stated ? "pHYs" : "no pHYs");
        const auto file = dir / (stated ? "stated.png" : "plain.png");
        const auto written = stated ? withDensity(bytes, dpi) : bytes;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(written.data()),
                   static_cast<std::streamsize>(written.size()));
        const ToolRun read = runTool("read " + file.string() + " --json", dir);
        ASSERT_EQ(read.exitCode, 0) << read.err;
        const Json mrz = Json::parse(read.out)["mrz"];
        // Without a stated resolution the picture is taken for a whole card, at half the
        // card's own resolution; read enlarged to a unit's, its zone is still found and read.
        ASSERT_TRUE(mrz.is_object()) << read.out;
        EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), printed);
        EXPECT_TRUE(mrz["valid"].get<bool>());
    }
}

}  // namespace
}  // namespace rlx::test
