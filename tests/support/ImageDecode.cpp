// ImageDecode.cpp: decoding through libjpeg and libpng's simplified reader.
#include "support/ImageDecode.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace rlx::test {

namespace {
// Turns JPEG and PNG data back into pixels and measures how far two buffers differ. For JPEG,
// libjpeg's fatal error handler is replaced by a longjmp back into decodeInto, which then returns
// false; PNG goes through libpng's png_image calls. In both, ok becomes true only after the whole
// image was read, so after a failure the sizes may be filled in while ok is false.
struct DecodeTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
struct Decompression {
    jpeg_decompress_struct info{};
    DecodeTrap trap{};
    // info starts zeroed, so destroying it works even when it was never created, as for empty
    // input. The object lives in decodeJpeg, outside the function that longjmp returns to, so its
    // destructor still runs.
    ~Decompression() { jpeg_destroy_decompress(&info); }
};

bool decodeInto(Decompression &d, const std::vector<std::uint8_t> &jpeg, DecodedImage &out) {
    d.info.err = jpeg_std_error(&d.trap.manager);
    d.trap.manager.error_exit = [](j_common_ptr info) {
        // err points at manager, the first member of DecodeTrap, so the cast gets back to the jump
        // buffer. The handler must not return to libjpeg.
        std::longjmp(reinterpret_cast<DecodeTrap *>(info->err)->jump, 1);
    };
    d.trap.manager.output_message = [](j_common_ptr) {};
    // Set before the decompressor is created, because creation itself can already raise an error.
    if (setjmp(d.trap.jump) != 0) return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d.info, TRUE);
    out.progressive = d.info.progressive_mode != 0;
    out.densityUnit = d.info.density_unit;
    out.xDensity = d.info.X_density;
    jpeg_start_decompress(&d.info);
    out.width = static_cast<int>(d.info.output_width);
    out.height = static_cast<int>(d.info.output_height);
    out.components = d.info.output_components;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.components);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(d.info.output_scanline) *
                                               out.width * out.components;
        // Each call moves output_scanline on, which ends the loop and places the next row.
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}
}  // namespace

DecodedImage decodeJpeg(const std::vector<std::uint8_t> &jpeg) {
    DecodedImage out;
    Decompression d;
    out.ok = !jpeg.empty() && decodeInto(d, jpeg, out);
    return out;
}

DecodedImage decodePng(const std::filesystem::path &file) {
    DecodedImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return out;
    const bool gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    // Asking for an 8-bit format makes libpng convert deeper samples while reading.
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.components = gray ? 1 : 3;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return out;
}

double meanAbsoluteError(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    // {10, 20} against {13, 19} gives (3 + 1) / 2 = 2; empty buffers give 0 instead of 0 / 0.
    return a.empty() ? 0 : sum / double(a.size());
}

}  // namespace rlx::test
