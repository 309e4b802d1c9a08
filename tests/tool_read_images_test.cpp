// tool_read_images_test.cpp: `rlx420 read` on images of odd kinds: one too large for a card's
// face is refused with the library's own limit, a CMYK JPEG is read, and a JPEG or a PNG cut
// short is a failure alike, in the tool's words.
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rlx420.h"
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
              const std::vector<unsigned char> &gray) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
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

}  // namespace
}  // namespace rlx::test
