// tool_read_images_test.cpp: `rlx420 read` on images of odd kinds: one too large for a card's
// face is refused with the library's own limit, a CMYK JPEG is read, a JPEG or a PNG cut
// short is a failure alike, in the tool's words, and a card lying in a larger photo that states
// no resolution is found and measured by its length.
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/CardContent.h"
#include "sim/CardDesigns.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;

constexpr int kWidth = 2022, kHeight = 1275;  // an ID-1 face at 600 dpi
const std::string kCode = "RLX-0042-ODD";

/// A gray face with a Code 128 on it.
std::vector<unsigned char> face() {
    std::vector<unsigned char> gray(static_cast<std::size_t>(kWidth) * kHeight, 230);
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128)
                                      .setMargin(10)
                                      .encode(kCode, 800, 200);
    for (int r = 0; r < bits.height(); ++r)
        for (int c = 0; c < bits.width(); ++c)
            gray[static_cast<std::size_t>(300 + r) * kWidth + 300 + c] = bits.get(c, r) ? 20 : 230;
    return gray;
}

void writePng(const std::filesystem::path &path, int width, int height,
              const std::vector<unsigned char> &gray, bool colour = false) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, gray.data(), 0, nullptr), 0);
}

/// \p gray as a JPEG, in gray or as Photoshop writes CMYK (inverted, with its Adobe marker).
void writeJpeg(const std::filesystem::path &path, const std::vector<unsigned char> &gray,
               bool cmyk) {
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&jpeg, file);
    jpeg.image_width = kWidth;
    jpeg.image_height = kHeight;
    jpeg.input_components = cmyk ? 4 : 1;
    jpeg.in_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, 95, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(kWidth) * (cmyk ? 4 : 1));
    while (jpeg.next_scanline < jpeg.image_height) {
        const unsigned char *in = &gray[static_cast<std::size_t>(jpeg.next_scanline) * kWidth];
        for (int x = 0; x < kWidth; ++x) {
            if (!cmyk) {
                row[x] = in[x];
                continue;
            }
            // No colour ink; the gray in black ink, stored inverted (255: no ink).
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 255;
            row[4 * x + 3] = in[x];
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&jpeg, &pointer, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::fclose(file);
}

void cutInHalf(const std::filesystem::path &path) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

TEST(ToolReadImages, OneLimitOneRuleForEveryKindOfFile) {
    TempDir dir;
    const std::vector<unsigned char> gray = face();

    // A 20-megapixel photo: over the library's limit for a face, said plainly, for each kind.
    const int bigWidth = 5472, bigHeight = 3648;
    writePng(dir.path() / "photo.png", bigWidth, bigHeight,
             std::vector<unsigned char>(static_cast<std::size_t>(bigWidth) * bigHeight, 200));
    const ToolRun big = runTool("read photo.png", dir);
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_NE(big.err.find("too large: 5472 x 3648 pixels"), std::string::npos) << big.err;
    EXPECT_NE(big.err.find(std::to_string(RLX420_FACE_MAX_PIXELS)), std::string::npos) << big.err;
    EXPECT_EQ(big.err.find("nothing was sent"), std::string::npos) << big.err;

    // CMYK, as print shops and Photoshop write it: read, its code and all.
    writeJpeg(dir.path() / "cmyk.jpg", gray, true);
    const ToolRun cmyk = runTool("read cmyk.jpg --json", dir);
    ASSERT_EQ(cmyk.exitCode, 0) << cmyk.err;
    const Json data = Json::parse(cmyk.out);
    ASSERT_EQ(data["barcodes"].size(), 1u) << cmyk.out;
    EXPECT_EQ(data["barcodes"][0]["text"], kCode);

    // Cut short: a failure for a JPEG as for a PNG, in the tool's words, not libjpeg's.
    writeJpeg(dir.path() / "cut.jpg", gray, false);
    writePng(dir.path() / "cut.png", kWidth, kHeight, gray);
    ASSERT_EQ(runTool("read cut.jpg", dir).exitCode, 0);
    for (const char *name : {"cut.jpg", "cut.png"}) {
        SCOPED_TRACE(name);
        cutInHalf(dir.path() / name);
        const ToolRun cut = runTool(std::string("read ") + name, dir);
        EXPECT_EQ(cut.exitCode, 1);
        EXPECT_NE(cut.err.find("cut short"), std::string::npos) << cut.err;
        EXPECT_EQ(cut.err.find("Premature end"), std::string::npos) << cut.err;
    }
}

// The virtual unit's identity card's back photographed on a table: a third of its 600 dpi
// print (200 dpi), turned a little, in the middle of a frame twice its length that states no
// resolution. Measured by the frame's width it would pass for 475 dpi and its zone's capitals
// for a third of their size; found, it is read as the card it is.
TEST(ToolReadImages, ACardLyingInALargerPhotoIsFoundAndMeasuredByItsLength) {
    const sim::Canvas &back = sim::designFaces(sim::Design::Id)->back;
    const auto printed = sim::designContent(sim::Design::Id)->print.zone->lines;
    constexpr int kFrameWidth = 1600, kFrameHeight = 1200;
    constexpr double kScale = 3.0;  // frame pixels to the print's
    struct Photo {
        const char *name;
        double degrees;
        int table;  ///< the table's gray
        bool colour;
    };
    for (const Photo &photo :
         {Photo{"gray.png", 4.0, 45, false}, Photo{"colour.png", -2.5, 80, true}}) {
        SCOPED_TRACE(photo.name);
        const int components = photo.colour ? 3 : 1;
        std::vector<unsigned char> frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight *
                                         components);
        const double c = std::cos(photo.degrees * 3.14159265358979 / 180),
                     s = std::sin(photo.degrees * 3.14159265358979 / 180);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                // The print's point under this pixel: the frame's centre on the card's.
                const double dx = (x + 0.5 - kFrameWidth / 2.0) * kScale,
                             dy = (y + 0.5 - kFrameHeight / 2.0) * kScale;
                const double u = c * dx + s * dy + back.width() / 2.0,
                             v = -s * dx + c * dy + back.height() / 2.0;
                unsigned char *out =
                    &frame[(static_cast<std::size_t>(y) * kFrameWidth + x) * components];
                // The table's grain: a few levels either way.
                const int grain = photo.table + ((x * 7 + y * 13) % 9) - 4;
                if (u < 1 || v < 1 || u >= back.width() - 2 || v >= back.height() - 2) {
                    std::fill_n(out, components, static_cast<unsigned char>(grain));
                    continue;
                }
                // The print's 3 x 3 pixels about the point, averaged: a photo's own blur.
                int sum[3] = {0, 0, 0};
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const sim::Bgr p =
                            back.at(static_cast<int>(u) + i, static_cast<int>(v) + j);
                        sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
                    }
                if (photo.colour)
                    for (int k = 0; k < 3; ++k) out[k] = static_cast<unsigned char>(sum[k] / 9);
                else
                    out[0] = static_cast<unsigned char>((77 * sum[0] + 150 * sum[1] + 29 * sum[2]) /
                                                        9 / 256);
            }
        TempDir dir;
        writePng(dir.path() / photo.name, kFrameWidth, kFrameHeight, frame, photo.colour);
        const ToolRun run = runTool(std::string("read ") + photo.name + " --json", dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Json data = Json::parse(run.out);
        ASSERT_TRUE(data["mrz"].is_object()) << run.out;
        EXPECT_EQ(data["mrz"]["lines"].get<std::vector<std::string>>(), printed) << run.out;
        EXPECT_TRUE(data["mrz"]["valid"].get<bool>()) << run.out;
    }
}

}  // namespace
}  // namespace rlx::test
