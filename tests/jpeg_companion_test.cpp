// jpeg_companion_test.cpp: the companion JPEG library converts the bitmaps it supports into
// baseline JPEGs that decode back to the picture, and refuses malformed bitmaps without
// leaving any file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "rlx420.h"
#include "support/Fixtures.h"
#include "support/ImageDecode.h"

namespace {

namespace fs = std::filesystem;
using rlx::test::readAll;
using rlx::test::ScopedEnv;
using rlx::test::TempDir;
using Bytes = std::vector<std::uint8_t>;
using rlx::test::meanAbsoluteError;
using Decoded = rlx::test::DecodedImage;
const auto decode = rlx::test::decodeJpeg;

// ---- Bitmaps as hosts and the scanner library write them ----------------------------------

enum class Palette { None, Gray, Colour };

// Describes one test bitmap; buildBitmap writes it and expectedPixels gives the picture it should
// decode to, so both must read the fields alike. An 8-bit shape stores palette indices and so
// needs a palette, while 24 and 32 bits store colours directly.
struct BitmapShape {
    std::int32_t width;
    std::int32_t height;  // negative: stored top-down
    std::uint16_t bitCount;
    Palette palette = Palette::None;
    bool bitfields = false;  // 32-bit with explicit BGRX masks after the header
};

// Red comes first here, as in the decoded pixels; bitmaps store blue first, so buildBitmap swaps
// the order when it writes palette entries and pixels.
struct Rgb {
    std::uint8_t r, g, b;
};

// A smooth picture, so a JPEG at the default quality reproduces it closely.
Rgb pictureAt(int x, int y, int width, int height) {
    // Red grows from left to right, green from top to bottom and blue along the diagonal from 64
    // to 191, so a flipped picture or exchanged channels would show as a large error. The max with
    // 1 keeps a side of one pixel from dividing by zero: a 1 x 1 picture is simply {0, 0, 64}.
    return {static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1)),
            static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1)),
            static_cast<std::uint8_t>(64 + (x + y) * 127 / std::max(width + height - 2, 1))};
}
// Red and green run in opposite directions, so no entry is a gray and a converter that skipped the
// palette would give visibly wrong colours. Blue peaks at 255 / 2 + 60 = 187, which still fits the
// byte.
Rgb colourPaletteEntry(int i) {
    return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
            static_cast<std::uint8_t>(i / 2 + 60)};
}
// Spreads the indices over the whole palette, from 0 at the top left to 255 at the bottom right.
// In a 37 x 23 picture x + y reaches 58, so neighbouring pixels differ by 4 or 5 entries and the
// picture stays smooth enough for JPEG.
std::uint8_t paletteIndexAt(int x, int y, int width, int height) {
    return static_cast<std::uint8_t>((x + y) * 255 / std::max(width + height - 2, 1));
}

// Writes the low 16 bits of v, low byte first as bitmap headers require, and drops anything above
// them. The caller must have sized the buffer, since the index is not checked.
void put16(Bytes &b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first, which makes the four bytes little-endian. Negative numbers arrive already cast
// to unsigned, so -9 is written as 0xFFFFFFF7.
void put32(Bytes &b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// 300 / 0.0254 rounded to a whole number. Going back gives 299.9994 dots per inch, so the
// converter has to round to reach the density of 300 the format tests expect; cutting off the
// fraction would give 299.
constexpr std::uint32_t kPelsPerMetre300Dpi = 11811;

// Builds a complete valid bitmap in memory: headers, then masks or palette, then the rows. The
// malformed cases start from its result and spoil it at fixed offsets, so moving a field here
// means moving it there too.
Bytes buildBitmap(const BitmapShape &s) {
    const int width = s.width, height = std::abs(s.height);
    // Rows are padded to a multiple of four bytes. With 37 pixels of 24 bits, 888 + 31 = 919 bits,
    // divided by 32 gives 28 words, so 112 bytes hold 111 bytes of pixels and one of padding.
    const std::size_t stride = (static_cast<std::size_t>(width) * s.bitCount + 31) / 32 * 4;
    const std::size_t paletteBytes = s.palette == Palette::None ? 0 : 256 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header. The pixels start after whatever
    // follows these, and this sum is also written as the pixel offset at byte 10.
    const std::size_t headerBytes = 54 + (s.bitfields ? 12 : 0) + paletteBytes;
    Bytes b(headerBytes + stride * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, static_cast<std::uint32_t>(headerBytes));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(s.width));
    // The height keeps its sign, because a negative value is what marks the rows as stored
    // top-down. Everything that counts rows uses the absolute value instead.
    put32(b, 22, static_cast<std::uint32_t>(s.height));
    put16(b, 26, 1);
    put16(b, 28, s.bitCount);
    // Compression 3 announces explicit channel masks and 0 plain uncompressed pixels. The palette
    // count at byte 46 stays zero, which for 8-bit pixels means all 256 entries.
    put32(b, 30, s.bitfields ? 3 : 0);
    put32(b, 34, static_cast<std::uint32_t>(stride * height));
    put32(b, 38, kPelsPerMetre300Dpi);
    put32(b, 42, kPelsPerMetre300Dpi);
    if (s.bitfields) {
        // Red, green and blue masks, read as little-endian 32-bit values: they describe the byte
        // order blue, green, red, unused, the same order that the pixel loop below writes.
        put32(b, 54, 0x00FF0000);
        put32(b, 58, 0x0000FF00);
        put32(b, 62, 0x000000FF);
    }
    for (int i = 0; s.palette != Palette::None && i < 256; ++i) {
        const Rgb c = s.palette == Palette::Gray
                          ? Rgb{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}
                          : colourPaletteEntry(i);
        // Entries are four bytes, the last one left at zero. They begin directly after the info
        // header, where the masks of a bitfields shape would also go, so a shape has either a
        // palette or masks, not both.
        const std::size_t at = 54 + 4 * i;
        b[at] = c.b;
        b[at + 1] = c.g;
        b[at + 2] = c.r;
    }
    for (int y = 0; y < height; ++y) {
        // y counts from the top of the picture, while a positive height means the bottom row comes
        // first in the file. For 23 rows, y = 0 is therefore stored as row 22.
        const int stored = s.height < 0 ? y : height - 1 - y;
        std::uint8_t *row = b.data() + headerBytes + stored * stride;
        for (int x = 0; x < width; ++x) {
            if (s.bitCount == 8) {
                // An 8-bit pixel is only an index; its colour comes from the palette written
                // above. Padding at the end of the row keeps the zeros the buffer was created
                // with.
                row[x] = paletteIndexAt(x, y, width, height);
                continue;
            }
            const Rgb c = pictureAt(x, y, width, height);
            std::uint8_t *pixel = row + x * (s.bitCount / 8);
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
            if (s.bitCount == 32) pixel[3] = 0xA5;  // unused byte, must not matter
        }
    }
    return b;
}

/// The picture a bitmap holds, top-down, 1 (gray) or 3 (RGB) bytes a pixel.
Bytes expectedPixels(const BitmapShape &s, int components) {
    // Works from the same formulas as buildBitmap but leaves out row order, padding and byte
    // order, so bottom-up and top-down bitmaps of one picture have the same expected result.
    const int width = s.width, height = std::abs(s.height);
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t index = paletteIndexAt(x, y, width, height);
            const Rgb c = s.palette == Palette::Gray     ? Rgb{index, index, index}
                          : s.palette == Palette::Colour ? colourPaletteEntry(index)
                                                         : pictureAt(x, y, width, height);
            // Taking red alone is enough for one component, because a gray entry has three equal
            // channels.
            if (components == 1)
                out.push_back(c.r);
            else
                out.insert(out.end(), {c.r, c.g, c.b});
        }
    return out;
}

void writeBytes(const fs::path &file, const Bytes &bytes) {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the converter opens it. An existing file of that name is
    // replaced.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// ---- The library under test, loaded as BmpToJpeg loads it ---------------------------------

using ConvertFn = int (*)(const char *, int);

// Loads the library afresh for each test and gives it a directory of its own, so files() sees only
// what that test and the converter put there.
class JpegCompanion : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test calls
        // through a null convert_.
        library_ =
            rlx::platform::DynamicLibrary::load(fs::path(RLX420_TEST_LIBDIR) / "libMQV210Jpeg.so");
        ASSERT_NE(library_, nullptr);
        convert_ = library_->function<ConvertFn>("ConvertBmpToJpeg");
        ASSERT_NE(convert_, nullptr);
    }
    // Passes on the library's own result: 1 when the JPEG was written, 0 when the bitmap was
    // refused.
    int convert(const fs::path &bitmap, int quality = 90) {
        return convert_(bitmap.c_str(), quality);
    }
    /// Names of the files in the temporary directory.
    std::vector<std::string> files() const {
        // Directory iteration has no defined order, so the names are sorted before tests compare
        // them with a fixed list. Comparing the full list also exposes temporary files left
        // behind.
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    // Held by the fixture for the whole test, because convert_ points to a function inside this
    // library.
    std::unique_ptr<rlx::platform::DynamicLibrary> library_;
    ConvertFn convert_ = nullptr;
};

struct FormatCase {
    const char *name;
    BitmapShape shape;
    // Components expected in the JPEG: 1 for a gray palette, 3 for everything else. It also
    // selects the layout of expectedPixels.
    int components;
};

class JpegCompanionFormats : public JpegCompanion,
                             public ::testing::WithParamInterface<FormatCase> {};

TEST_P(JpegCompanionFormats, WritesABaselineJpegThatDecodesBackToThePicture) {
    const FormatCase &c = GetParam();
    writeBytes(dir_ / "card.bmp", buildBitmap(c.shape));

    ASSERT_EQ(convert(dir_ / "card.bmp"), 1);

    EXPECT_EQ(files(), (std::vector<std::string>{"card.bmp", "card.jpg"}));
    const Bytes jpeg = readAll(dir_ / "card.jpg");
    const Decoded d = decode(jpeg);
    // Fatal, since size, density and pixels mean nothing if decoding failed.
    ASSERT_TRUE(d.ok);
    EXPECT_FALSE(d.progressive);
    EXPECT_EQ(d.width, c.shape.width);
    EXPECT_EQ(d.height, std::abs(c.shape.height));
    EXPECT_EQ(d.components, c.components);
    // Unit 1 is dots per inch, so the pixels per metre of the bitmap must have been converted and
    // not just copied.
    EXPECT_EQ(d.densityUnit, 1);
    EXPECT_EQ(d.xDensity, 300);
    // Baseline: a start-of-frame 0 marker.
    const std::array<std::uint8_t, 2> sof0 = {0xFF, 0xC0};
    // Inside the compressed data a 0xFF byte is followed by a zero or a restart marker, so this
    // pair cannot turn up there by chance.
    EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), sof0.begin(), sof0.end()), jpeg.end());
    // JPEG is lossy, so the pixels are compared by mean error on the 0 to 255 scale. Rows in the
    // wrong order or red and blue exchanged would go far beyond 2.5 on the larger pictures.
    EXPECT_LT(meanAbsoluteError(d.pixels, expectedPixels(c.shape, c.components)), 2.5);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JpegCompanionFormats,
    ::testing::Values(FormatCase{"GrayPaletteStaysGray", {37, 23, 8, Palette::Gray}, 1},
                      FormatCase{"ColourPalette", {37, 23, 8, Palette::Colour}, 3},
                      FormatCase{"Bgr24BottomUp", {37, 23, 24}, 3},
                      FormatCase{"Bgr24TopDown", {37, -23, 24}, 3},
                      FormatCase{"Bgrx32", {40, 17, 32}, 3},
                      FormatCase{"Bgrx32Bitfields", {40, -17, 32, Palette::None, true}, 3},
                      FormatCase{"SinglePixel", {1, 1, 24}, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the last extension is replaced, whatever its case, and a name without one gains .jpg.
TEST_F(JpegCompanion, OutputTakesTheBitmapsNameWithTheJpgExtension) {
    const BitmapShape shape{8, 8, 24};
    for (const auto &[input, output] :
         {std::pair{"a.b.bmp", "a.b.jpg"}, std::pair{"CARD.BMP", "CARD.jpg"},
          std::pair{"noextension", "noextension.jpg"}}) {
        writeBytes(dir_ / input, buildBitmap(shape));
        EXPECT_EQ(convert(dir_ / input), 1) << input;
        EXPECT_TRUE(fs::exists(dir_ / output)) << output;
    }
}

TEST_F(JpegCompanion, QualityOutsideOneToHundredMeansNinety) {
    writeBytes(dir_ / "card.bmp", buildBitmap({64, 48, 24}));
    // Each call overwrites card.jpg and returns the new bytes, so the results can be compared with
    // each other as long as the encoder gives equal output for equal input.
    const auto jpegAt = [&](int quality) {
        EXPECT_EQ(convert(dir_ / "card.bmp", quality), 1);
        return readAll(dir_ / "card.jpg");
    };
    const Bytes at90 = jpegAt(90);
    // 0x10000 + 50 has 50 in its low 16 bits; a converter that narrowed the number before checking
    // its range would take it for a valid quality.
    for (int quality : {0, -1, 101, 0x10000 + 50}) EXPECT_EQ(jpegAt(quality), at90) << quality;
    // Shows that quality has an effect at all; without these two checks, a converter that ignored
    // the argument would pass the comparison above.
    EXPECT_LT(jpegAt(1).size(), at90.size());
    EXPECT_GT(jpegAt(100).size(), at90.size());
}

TEST_F(JpegCompanion, ABitmapNamedJpgIsNotReplacedByItsOwnConversion) {
    // The output name would be the input name here, so a conversion would destroy its own source.
    // The bytes are compared afterwards to prove the refusal came before any write.
    const Bytes bitmap = buildBitmap({8, 8, 24});
    writeBytes(dir_ / "card.jpg", bitmap);
    EXPECT_EQ(convert(dir_ / "card.jpg"), 0);
    EXPECT_EQ(readAll(dir_ / "card.jpg"), bitmap);
}

TEST_F(JpegCompanion, MissingFileOrNullPathIsRefused) {
    EXPECT_EQ(convert(dir_ / "missing.bmp"), 0);
    // Called directly, because convert() takes a path and has no way to pass null.
    EXPECT_EQ(convert_(nullptr, 90), 0);
    EXPECT_EQ(convert(dir_.path()), 0);  // a directory
    EXPECT_TRUE(files().empty());
}

TEST_F(JpegCompanion, AnInputThatIsNotARegularFileIsRefusedAtOnce) {
    for (const auto kind : rlx::test::kSpecialFiles) {
        // Lives for one round of the loop, so each kind of special file is set up under the same
        // name after the previous one has been destroyed.
        const rlx::test::SpecialInput input(dir_ / "special.bmp", kind);
        EXPECT_EQ(convert(dir_ / "special.bmp"), 0) << rlx::test::specialFileName(kind);
        EXPECT_FALSE(input.readerGotStuck());
        EXPECT_FALSE(fs::exists(dir_ / "special.jpg"));
    }
}

// ---- Malformed bitmaps ---------------------------------------------------------------------

struct BrokenCase {
    const char *name;
    BitmapShape base;
    // Edits the finished bytes of a valid bitmap in place and may also shorten them, so each case
    // differs from an accepted file by its own damage.
    std::function<void(Bytes &)> breakIt;
};

class JpegCompanionRefuses : public JpegCompanion,
                             public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(JpegCompanionRefuses, MalformedBitmapWithZeroAndLeavesTheOldJpegAlone) {
    Bytes bitmap = buildBitmap(GetParam().base);
    GetParam().breakIt(bitmap);
    writeBytes(dir_ / "card.bmp", bitmap);
    // A JPEG from an earlier run is put in the way first. It must survive with its content, so the
    // converter may not open or delete the target before it has accepted the bitmap.
    writeBytes(dir_ / "card.jpg", {'o', 'l', 'd'});

    EXPECT_EQ(convert(dir_ / "card.bmp"), 0);

    EXPECT_EQ(files(), (std::vector<std::string>{"card.bmp", "card.jpg"}));
    EXPECT_EQ(readAll(dir_ / "card.jpg"), (Bytes{'o', 'l', 'd'}));
}

// 27 bytes of pixels and one of padding make rows of 28 bytes, 194 bytes in all. LastRowShort
// therefore removes only a padding byte, and even that must be refused.
const BitmapShape kColour{9, 5, 24};
const BitmapShape kGray{9, 5, 8, Palette::Gray};
const BitmapShape kBgrx{9, 5, 32};

// Offsets edited below: 10 pixel start, 14 info header size, 18 width, 22 height, 28 bits per
// pixel, 30 compression, 46 palette count. A height of 0x80000000 is the one negative value whose
// sign cannot be flipped in 32 bits. PaletteOverlapsPixels leaves 64 bytes before the pixels, room
// for 16 entries, while a count of zero promises 256.
INSTANTIATE_TEST_SUITE_P(Headers, JpegCompanionRefuses,
                         ::testing::Values(BrokenCase{"Empty", kColour,
                                                      [](Bytes &b) { b.clear(); }},
                                           BrokenCase{"CutInsideTheHeader", kColour,
                                                      [](Bytes &b) { b.resize(30); }},
                                           BrokenCase{"NotBM", kColour,
                                                      [](Bytes &b) { b[1] = 'A'; }},
                                           BrokenCase{"CoreHeader", kColour,
                                                      [](Bytes &b) { put32(b, 14, 12); }},
                                           BrokenCase{"InfoHeaderPastTheEnd", kColour,
                                                      [](Bytes &b) { put32(b, 14, 0xFFFFFFF0); }},
                                           BrokenCase{"WidthZero", kColour,
                                                      [](Bytes &b) { put32(b, 18, 0); }},
                                           BrokenCase{"WidthNegative", kColour,
                                                      [](Bytes &b) { put32(b, 18, 0xFFFFFFF7); }},
                                           BrokenCase{"HeightZero", kColour,
                                                      [](Bytes &b) { put32(b, 22, 0); }},
                                           BrokenCase{"HeightMostNegative", kColour,
                                                      [](Bytes &b) { put32(b, 22, 0x80000000); }},
                                           BrokenCase{"SidesTooLongForJpeg", kColour,
                                                      [](Bytes &b) { put32(b, 18, 70000); }},
                                           BrokenCase{"SizesThatOverflow32Bits", kBgrx,
                                                      [](Bytes &b) {
                                                          // Each side fits the 16-bit size fields of a JPEG,
                                                          // but the pixels would need 65500 x 4 x 65500 =
                                                          // 17,161,000,000 bytes, more than 32 bits can count.
                                                          // The length has to be worked out in a wider type
                                                          // before it is compared with the file.
                                                          put32(b, 18, 65500);
                                                          put32(b, 22, 65500);
                                                      }},
                                           BrokenCase{"SixteenBitPixels", kColour,
                                                      [](Bytes &b) { put16(b, 28, 16); }},
                                           BrokenCase{"FourBitPixels", kGray,
                                                      [](Bytes &b) { put16(b, 28, 4); }},
                                           BrokenCase{"RunLengthCompressed", kGray,
                                                      [](Bytes &b) { put32(b, 30, 1); }},
                                           BrokenCase{"BitfieldsOn24Bit", kColour,
                                                      [](Bytes &b) { put32(b, 30, 3); }},
                                           BrokenCase{"BitfieldsWithOtherMasks", kBgrx,
                                                      [](Bytes &b) {
                                                          // The base bitmap has no masks, so byte 54 is its
                                                          // first pixel; once compression says 3, the same
                                                          // bytes are read as the red mask. The value written
                                                          // selects the lowest byte, where this layout keeps
                                                          // blue.
                                                          put32(b, 30, 3);
                                                          put32(b, 54, 0x000000FF);
                                                      }},
                                           BrokenCase{"PixelsInsideTheHeader", kColour,
                                                      [](Bytes &b) { put32(b, 10, 20); }},
                                           BrokenCase{"PixelsPastTheEnd", kColour,
                                                      [](Bytes &b) { put32(b, 10, 0xFFFFFFF0); }},
                                           BrokenCase{"LastRowShort", kColour,
                                                      [](Bytes &b) { b.pop_back(); }},
                                           BrokenCase{"PaletteOverlapsPixels", kGray,
                                                      [](Bytes &b) { put32(b, 10, 54 + 64); }},
                                           BrokenCase{"PaletteTooLong", kGray,
                                                      [](Bytes &b) { put32(b, 46, 300); }},
                                           BrokenCase{"PaletteIndexOutOfRange", kGray,
                                                      [](Bytes &b) {
                                                          // Headers and file length stay valid, so only a look
                                                          // at the pixels can find this. In the 9 x 5 picture
                                                          // the second pixel already has index 255 / 12 = 21,
                                                          // past the last entry, 15.
                                                          put32(b, 46,
                                                                16);  // 16 entries, while the
                                                                      // pixels go up to 255
                                                      }}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Through the export, as a host converts -------------------------------------------------

TEST(BmpToJpegConversion, ShippedLibraryConvertsAScannedFaceWithoutAnySetting) {
    TempDir dir;
    // Found next to librlx420.so when no system directory is set.
    ScopedEnv systemDir("RLX420_SYSTEM_DIR", std::nullopt);
    // Rows of 1288 x 3 = 3864 bytes need no padding, and the whole picture comes to about 9 MB,
    // far larger than the other bitmaps here.
    const BitmapShape face{1288, 2344, 24};
    writeBytes(dir / "face.bmp", buildBitmap(face));

    // The export reports success as 0, the opposite of the library function behind it, which
    // returns 1.
    ASSERT_EQ(BmpToJpeg((dir / "face.bmp").c_str(), 85), 0);

    const Decoded d = decode(readAll(dir / "face.jpg"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 1288);
    EXPECT_EQ(d.height, 2344);
    EXPECT_EQ(d.components, 3);
    EXPECT_LT(meanAbsoluteError(d.pixels, expectedPixels(face, 3)), 2.5);
}

}  // namespace
