// PngWriter.cpp: libpng output of a face, rows as they come.
#include "frontend/PngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rlx::frontend {

// Writes a face as an 8-bit gray or RGB PNG, one row at a time from the face's own pixels.
// encodePng drives libpng on an open stream and turns its failures into false; writePng wraps that
// with opening and closing a file and turns the outcome into text. The filter bits go to libpng
// unchanged, so the header's literal must equal libpng's constant.
static_assert(kPngEncoding.filters == PNG_FILTER_SUB, "the header names libpng's Sub filter bit");

namespace {
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
}  // namespace

// libpng reports failures by longjmp, so nothing with a destructor may live between the setjmp
// and the calls that can fail: this function holds only plain pointers.
bool encodePng(std::FILE *out, const FaceImage &face, PngEncoding encoding) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // Also reached when png itself is null, which libpng's destroy call accepts.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng failure in the calls below lands here with a nonzero value. Both pointers were set
    // before setjmp and do not change after it, so they are still valid to free.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, encoding.zlibLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, encoding.filters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(face.width),
                 static_cast<png_uint_32>(face.height), 8,
                 face.bytesPerPixel == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG stores whole pixels per metre, hence the rounding: 600 dpi / 0.0254 = 23622.05, stored
    // as 23622.
    const auto pixelsPerMetre = static_cast<png_uint_32>(face.dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int r = 0; r < face.height; ++r)
        png_write_row(png, const_cast<png_bytep>(face.pixels +
                                                 face.rowBytes() * static_cast<std::size_t>(r)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string writePng(const std::string &path, const FaceImage &face, PngEncoding encoding) {
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) return "cannot create " + path + ": " + std::strerror(errno);
    const bool encoded = encodePng(out.get(), face, encoding);
    // release() gives up ownership before the close, so the deleter cannot close the file twice.
    if (std::fclose(out.release()) != 0 || !encoded) return "cannot write " + path;
    return {};
}

}  // namespace rlx::frontend
