// PngWriter.cpp: libpng output of side images, written to a temporary name and renamed.
#include "cli/PngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rlx::cli {

namespace {
// Covers the early returns, where the result of fclose no longer matters. The success path
// releases the handle and calls fclose itself, because a late write error shows only there.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
}  // namespace

// Returns an empty string on success, otherwise the reason. The image grows in a ".part" file
// beside the target, and only the final rename touches the target name.
std::string writeBottomUpPng(const std::string &path, std::span<const std::uint8_t> pixels,
                             int width, int rows, int bytesPerPixel, int dotsPerInch) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    // Rows are taken as packed with no padding: 4 pixels of 3 bytes over 2 rows need 24 bytes. A
    // larger buffer passes and its tail is ignored.
    if (pixels.size() < rowBytes * rows) return "image buffer too small";
    const std::string temp = path + ".part";
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(temp.c_str(), "wb"));
    if (!out) return "cannot create " + temp + ": " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    // With no error handler given above, libpng reports a failure in any call below by jumping
    // back here with a nonzero value. The file is closed before it is removed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.reset();
        std::remove(temp.c_str());
        return "cannot write " + path;
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(rows), 8,
                 bytesPerPixel == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG stores density per metre, and adding 0.5 rounds to nearest: 600 dpi gives 23622, 300 dpi
    // gives 11811.
    const auto pixelsPerMetre = static_cast<png_uint_32>(dotsPerInch / 0.0254 + 0.5);
    png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // The library hands colour pixels in bitmap order: blue, green, red.
    if (bytesPerPixel == 3) png_set_bgr(png);
    // PNG wants the top row first, and the buffer holds it last.
    for (int r = rows - 1; r >= 0; --r)
        png_write_row(
            png, const_cast<png_bytep>(pixels.data() + rowBytes * static_cast<std::size_t>(r)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here; the rename is
    // then skipped.
    if (std::fclose(out.release()) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return "cannot write " + path;
    }
    return {};
}

}  // namespace rlx::cli
