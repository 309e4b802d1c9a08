// reading_foreign_print_test.cpp: zones printed otherwise than the virtual unit prints them (a
// plain sans face, regular or bold; a tinted security ground; a coloured line across the
// characters; gray ink of low contrast), kept as a low-resolution JPEG the way a photo or a web
// picture of a card is, and read by `rlx420 read FILE --json`: the lines printed, valid, or
// where the print still defeats the reader, never valid with a wrong character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frontend/JpegWriter.h"
#include "sim/CardArt.h"
#include "sim/CardFaces.h"
#include "sim/Typeface.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;

constexpr int kWidth = 2022, kHeight = 1275;  // an ID-1 face at 600 dpi
constexpr double kPxPerMm = 600 / 25.4;

struct ForeignPrint {
    const char *name;
    sim::Font font;
    double capMm;   // the capitals' height; the pitch is always 2.54 mm (a plain face's wide
                    // capitals, M and W, fit it only a little smaller than OCR-B's)
    bool security;  // a pastel ground with guilloche waves rather than plain paper
    sim::Bgr ink;   // the zone's ink
    bool redLine;   // a thin red line drawn across the first line's characters
    int dpi;        // the picture's resolution
    int quality;    // its JPEG quality
    std::vector<std::string> lines;
};

const std::vector<std::string> kZoneA = {"I<UTOD231458907<<<<<<<<<<<<<<<",
                                         "7408122F1204159UTO<<<<<<<<<<<6",
                                         "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
const std::vector<std::string> kZoneB = {"ARD<<Y701001V51<<<<<<<<<<<<<<<",
                                         "7611027M1609189IND<<<<<<<<<<<2",
                                         "SINGH<<JASIN<ALI<<<<<<<<<<<<<<"};

/// The face drawn at 600 dpi and reduced to \p c.dpi by area, gray.
std::vector<unsigned char> drawFace(const ForeignPrint &c, int &width, int &height) {
    sim::Canvas canvas(kWidth, kHeight, sim::Bgr{232, 236, 238});
    if (c.security)
        sim::art::securityGround(canvas, sim::Bgr{214, 226, 240}, sim::Bgr{236, 214, 206},
                                 sim::Bgr{168, 178, 210});
    sim::Typesetter type;
    const double cap = c.capMm * kPxPerMm, pitch = 2.54 * kPxPerMm;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        const double centre = kHeight - (5.0 + 4.23 * double(c.lines.size() - 1 - i)) * kPxPerMm;
        const int baseline = static_cast<int>(std::lround(centre + cap / 2));
        type.drawPitched(canvas, c.font, cap, 4.7 * kPxPerMm, baseline, pitch, c.lines[i], c.ink);
        if (c.redLine && i == 0) {
            // Across the capitals a third of their height above the baseline, slightly aslant.
            for (int x = 0; x < kWidth; ++x) {
                const int y = static_cast<int>(std::lround(baseline - cap / 3 + x * 0.01));
                for (int dy = -2; dy <= 2; ++dy) canvas.set(x, y + dy, sim::Bgr{150, 140, 235});
            }
        }
    }
    const double step = 600.0 / c.dpi;
    width = static_cast<int>(std::lround(kWidth / step));
    height = static_cast<int>(std::lround(kHeight / step));
    std::vector<unsigned char> gray(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(x * step), x1 = std::min(kWidth, int((x + 1) * step));
            const int y0 = static_cast<int>(y * step), y1 = std::min(kHeight, int((y + 1) * step));
            double sum = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) sum += sim::luminance(canvas.at(xx, yy));
            gray[static_cast<std::size_t>(y) * width + x] =
                static_cast<unsigned char>(std::lround(sum / std::max(1, (x1 - x0) * (y1 - y0))));
        }
    return gray;
}

/// The zone `rlx420 read` gives for \p c's face stored as a JPEG in \p dir.
Json readPrint(const ForeignPrint &c, const TempDir &dir) {
    int width = 0, height = 0;
    const std::vector<unsigned char> face = drawFace(c, width, height);
    const auto file = dir.path() / (std::string(c.name) + ".jpg");
    const std::string written = frontend::writeJpeg(
        file.string(), frontend::FaceImage{face.data(), width, height, 1, c.dpi}, c.quality);
    EXPECT_EQ(written, "");
    const ToolRun read = runTool("read " + file.string() + " --json", dir);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.exitCode == 0 ? Json::parse(read.out)["mrz"] : Json();
}

const sim::Bgr kBlack{30, 30, 30}, kGrayInk{110, 105, 100};

TEST(ReadingForeignPrint, ZonesInOtherFacesOnOtherGroundsFromLowResolutionJpegs) {
    const std::vector<ForeignPrint> cases = {
        {"sans-bold-300dpi-q50", sim::Font::SansBold, 2.0, false, kBlack, false, 300, 50, kZoneA},
        {"sans-security-200dpi-q40", sim::Font::Sans, 2.0, true, kBlack, false, 200, 40, kZoneB},
        {"ocrb-low-contrast-security-150dpi-q35", sim::Font::OcrB, 2.42, true, kGrayInk, false, 150,
         35, kZoneA},
        {"ocrb-red-line-200dpi-q45", sim::Font::OcrB, 2.42, false, kBlack, true, 200, 45, kZoneB},
    };
    TempDir dir;
    for (const ForeignPrint &c : cases) {
        SCOPED_TRACE(c.name);
        const Json mrz = readPrint(c, dir);
        ASSERT_TRUE(mrz.is_object()) << mrz;
        EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), c.lines);
        EXPECT_TRUE(mrz["valid"].get<bool>());
    }
}

// The bold sans 0, a little narrower than its O, is easily taken for it, and the document
// number's check and the composite may hold with several of them changed together: whatever
// is read, the zone is never valid with a wrong character.
TEST(ReadingForeignPrint, ABoldSansZeroTakenForOIsNeverValid) {
    const ForeignPrint c{
        "sans-bold-red-line-250dpi", sim::Font::SansBold, 2.1, true, kBlack, true, 250, 60, kZoneB};
    TempDir dir;
    const Json mrz = readPrint(c, dir);
    if (mrz.is_object() && mrz["valid"].get<bool>())
        EXPECT_EQ(mrz["lines"].get<std::vector<std::string>>(), c.lines);
}

}  // namespace
}  // namespace rlx::test
