// ImageRead.cpp: card images read back from PNG, JPEG and BMP files, for reading their data.
#include "cli/ImageRead.h"

#include <jpeglib.h>
// jpeglib.h first: jerror.h needs its types.
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "rlx420.h"

namespace rlx::cli {

namespace {

// The largest image taken is the largest face the library reads, with the same message
// whatever the file's kind.
constexpr long kMaxPixels = RLX420_FACE_MAX_PIXELS;

std::string tooLarge(unsigned long width, unsigned long height) {
    return "the image is too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(kMaxPixels) +
           " a card's face may have (make it smaller first)";
}

/// A file that ends before its image does, whatever its kind.
constexpr const char *kCutShort = "the file ends before its image does (it is cut short)";

std::uint32_t be32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

/// The resolution a PNG's pHYs chunk gives, in dots per inch; 0 for none.
int pngDpi(const std::vector<unsigned char> &bytes) {
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = be32(&bytes[at]);
        const unsigned char *type = &bytes[at + 4];
        if (std::memcmp(type, "IDAT", 4) == 0 || length > bytes.size() - at - 12) return 0;
        if (std::memcmp(type, "pHYs", 4) == 0 && length == 9) {
            const std::uint32_t perMetre = be32(&bytes[at + 8]);
            return bytes[at + 16] == 1 ? static_cast<int>(std::lround(perMetre * 0.0254)) : 0;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return 0;
}

bool readPng(const std::vector<unsigned char> &bytes, LoadedImage &image, std::string &error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        error = png.message;
        return false;
    }
    const bool gray = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
    png.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    if (static_cast<long>(png.width) * png.height > kMaxPixels) {
        png_image_free(&png);
        error = tooLarge(png.width, png.height);
        return false;
    }
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = std::strstr(png.message, "beyond end") || std::strstr(png.message, "EOF") ||
                        std::strstr(png.message, "truncated") ||
                        std::strstr(png.message, "Not enough")
                    ? kCutShort
                    : png.message;
        png_image_free(&png);
        return false;
    }
    image.face = {nullptr, static_cast<int>(png.width), static_cast<int>(png.height), gray ? 1 : 3,
                  pngDpi(bytes)};
    return true;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool cutShort = false;
};

bool readJpeg(const std::vector<unsigned char> &bytes, LoadedImage &image, std::string &error) {
    jpeg_decompress_struct jpeg{};
    JpegError failure{};
    jpeg.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
    };
    // libjpeg's own words go to no terminal: the file's end coming early is a failure, as for
    // a PNG cut short, and its other warnings (stray bytes between markers) are not.
    failure.manager.output_message = [](j_common_ptr) {};
    failure.manager.emit_message = [](j_common_ptr info, int level) {
        if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
            reinterpret_cast<JpegError *>(info->err)->cutShort = true;
    };
    // Made before the jump's target, so that a jump out of libjpeg passes no destructor by.
    std::vector<unsigned char> cmykRow;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&jpeg);
        error = failure.cutShort ? kCutShort : "the JPEG data is damaged";
        return false;
    }
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&jpeg, TRUE);
    // CMYK (as print shops and Photoshop write it) is taken as it is and made RGB below:
    // libjpeg converts it to nothing else.
    const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    jpeg.out_color_space = jpeg.num_components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    if (static_cast<long>(jpeg.image_width) * jpeg.image_height > kMaxPixels) {
        error = tooLarge(jpeg.image_width, jpeg.image_height);
        jpeg_destroy_decompress(&jpeg);
        return false;
    }
    jpeg_start_decompress(&jpeg);
    const int components = cmyk ? 3 : jpeg.output_components;
    image.pixels.resize(static_cast<std::size_t>(jpeg.output_width) * jpeg.output_height *
                        components);
    cmykRow.resize(cmyk ? static_cast<std::size_t>(jpeg.output_width) * 4 : 0);
    // Photoshop's CMYK (its Adobe marker) is stored inverted: 255 is no ink.
    const bool inverted = jpeg.saw_Adobe_marker;
    while (jpeg.output_scanline < jpeg.output_height && !failure.cutShort) {
        unsigned char *out = image.pixels.data() + static_cast<std::size_t>(jpeg.output_scanline) *
                                                       jpeg.output_width * components;
        JSAMPROW row = cmyk ? cmykRow.data() : out;
        if (jpeg_read_scanlines(&jpeg, &row, 1) != 1) break;
        if (!cmyk) continue;
        for (JDIMENSION x = 0; x < jpeg.output_width; ++x) {
            const unsigned char *p = &cmykRow[4 * static_cast<std::size_t>(x)];
            const int k = inverted ? p[3] : 255 - p[3];
            for (int c = 0; c < 3; ++c)
                out[3 * static_cast<std::size_t>(x) + c] =
                    static_cast<unsigned char>((inverted ? p[c] : 255 - p[c]) * k / 255);
        }
    }
    if (failure.cutShort || jpeg.output_scanline < jpeg.output_height) {
        jpeg_destroy_decompress(&jpeg);
        error = kCutShort;
        return false;
    }
    const int dpi = jpeg.density_unit == 1   ? jpeg.X_density
                    : jpeg.density_unit == 2 ? static_cast<int>(std::lround(jpeg.X_density * 2.54))
                                             : 0;
    image.face = {nullptr, static_cast<int>(jpeg.output_width),
                  static_cast<int>(jpeg.output_height), components, dpi};
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    return true;
}

std::uint32_t le32(const unsigned char *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

/// Uncompressed 8-bit (with its palette taken as gray) and 24-bit bitmaps, the kinds the tool
/// writes.
bool readBmp(const std::vector<unsigned char> &bytes, LoadedImage &image, std::string &error) {
    error = "the bitmap is not an uncompressed 8- or 24-bit one";
    if (bytes.size() < 54) return false;
    const std::uint32_t offset = le32(&bytes[10]);
    const auto width = static_cast<std::int32_t>(le32(&bytes[18]));
    const auto rawHeight = static_cast<std::int32_t>(le32(&bytes[22]));
    const int bits = bytes[28] | bytes[29] << 8;
    const std::uint32_t compression = le32(&bytes[30]);
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || compression != 0 ||
        (bits != 8 && bits != 24))
        return false;
    const bool bottomUp = rawHeight > 0;
    const long height = bottomUp ? rawHeight : -static_cast<long>(rawHeight);
    if (static_cast<long>(width) * height > kMaxPixels) {
        error = tooLarge(static_cast<unsigned long>(width), static_cast<unsigned long>(height));
        return false;
    }
    const std::size_t stride = (static_cast<std::size_t>(width) * bits / 8 + 3) & ~std::size_t{3};
    if (offset > bytes.size() ||
        (bytes.size() - offset) / stride < static_cast<std::size_t>(height)) {
        error = kCutShort;
        return false;
    }
    const int components = bits == 8 ? 1 : 3;
    image.pixels.resize(static_cast<std::size_t>(width) * height * components);
    for (long y = 0; y < height; ++y) {
        const unsigned char *row =
            &bytes[offset + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y)];
        unsigned char *out = &image.pixels[static_cast<std::size_t>(y) * width * components];
        if (components == 1) {
            std::memcpy(out, row, static_cast<std::size_t>(width));
        } else {
            for (std::int32_t x = 0; x < width; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
    }
    const std::uint32_t pixelsPerMetre = le32(&bytes[38]);
    const int dpi =
        static_cast<int>(pixelsPerMetre * 254 / 10000 + (pixelsPerMetre * 254 % 10000 >= 5000));
    image.face = {nullptr, width, static_cast<int>(height), components, dpi};
    return true;
}

/// A resolution the file states is taken when an ID-1 card fits the image at it: a screen's
/// 72 or 96 on a small card's picture says nothing of the card, which the reader then
/// measures itself.
bool plausibleDpi(const frontend::FaceImage &face) {
    constexpr double kCardLongSideMm = 85.6;
    constexpr int kLeast = 50, kMost = 2400;  // what the library takes
    if (face.dpi < kLeast || face.dpi > kMost) return false;
    const double longSideMm = std::max(face.width, face.height) * 25.4 / face.dpi;
    return longSideMm >= 0.95 * kCardLongSideMm;
}

}  // namespace

bool loadImage(const std::string &path, LoadedImage &image, std::string &error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    bool read = false;
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0)
        read = readPng(bytes, image, error);
    else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        read = readJpeg(bytes, image, error);
    else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        read = readBmp(bytes, image, error);
    else
        error = "it is no PNG, JPEG or BMP image";
    if (!read) {
        error = path + ": " + error;
        return false;
    }
    image.face.pixels = image.pixels.data();
    if (!plausibleDpi(image.face)) image.face.dpi = 0;
    return true;
}

}  // namespace rlx::cli
