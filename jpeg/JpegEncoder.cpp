// JpegEncoder.cpp: libjpeg compression with its errors turned into a result.
#include "JpegEncoder.h"

#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo's BGR input colour spaces are needed"
#endif

namespace rlx::jpeg {
namespace {

/// libjpeg's default error handler ends the process; this one jumps back into encode().
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap *>(info->err)->jump, 1);
}
void discardMessage(j_common_ptr) {}

/// Everything the compression touches lives here, outside the frame that calls setjmp, so
/// nothing is left indeterminate by the jump and everything is released on either way out.
struct Compression {
    jpeg_compress_struct info{};
    ErrorTrap trap{};
    std::vector<JSAMPROW> rows;
    ~Compression() { jpeg_destroy_compress(&info); }
};

struct InputFormat {
    J_COLOR_SPACE colourSpace;
    int components;
};
InputFormat inputFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::Gray8:
            return {JCS_GRAYSCALE, 1};
        case PixelFormat::Bgr24:
            return {JCS_EXT_BGR, 3};
        case PixelFormat::Bgrx32:
            return {JCS_EXT_BGRX, 4};
        case PixelFormat::Rgb24:
            return {JCS_EXT_RGB, 3};
    }
    return {JCS_GRAYSCALE, 1};
}

// No C++ object with a destructor may live in this frame: longjmp skips destructors.
bool compress(Compression &c, const ImageRows &image, int quality, std::FILE *out) {
    c.info.err = jpeg_std_error(&c.trap.manager);
    c.trap.manager.error_exit = jumpOut;
    c.trap.manager.output_message = discardMessage;
    if (setjmp(c.trap.jump) != 0) return false;

    jpeg_create_compress(&c.info);
    jpeg_stdio_dest(&c.info, out);
    const InputFormat input = inputFormat(image.format);
    c.info.image_width = image.width;
    c.info.image_height = image.height;
    c.info.input_components = input.components;
    c.info.in_color_space = input.colourSpace;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    if (image.dotsPerInch != 0) {
        c.info.density_unit = 1;  // dots per inch
        c.info.X_density = image.dotsPerInch;
        c.info.Y_density = image.dotsPerInch;
    }
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        const JDIMENSION next = c.info.next_scanline;
        jpeg_write_scanlines(&c.info, c.rows.data() + next, c.info.image_height - next);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

bool encodeJpeg(const ImageRows &image, int quality, std::FILE *out) {
    Compression c;
    // libjpeg reads input rows through non-const pointers but never writes them.
    c.rows.reserve(image.rows.size());
    for (const std::uint8_t *row : image.rows) c.rows.push_back(const_cast<JSAMPROW>(row));
    return compress(c, image, quality, out);
}

}  // namespace rlx::jpeg
