// JpegWriter.cpp: a face's rows compressed straight into a JPEG file, with no bitmap between.
#include "frontend/JpegWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "jpeg/JpegEncoder.h"

namespace rlx::frontend {

// Turns a face held in memory into a JPEG stream or file. encodeJpeg gives the encoder a list of
// pointers into the face's own pixels, so these must stay valid until it returns; writeJpeg opens
// the file, encodes into it and reports a failure as text.
bool encodeJpeg(std::FILE *out, const FaceImage &face, int quality) {
    jpeg::ImageRows image;
    image.width = static_cast<std::uint32_t>(face.width);
    image.height = static_cast<std::uint32_t>(face.height);
    image.format = face.bytesPerPixel == 3 ? jpeg::PixelFormat::Rgb24 : jpeg::PixelFormat::Gray8;
    image.dotsPerInch = static_cast<std::uint16_t>(face.dpi);
    image.rows.reserve(static_cast<std::size_t>(face.height));
    for (int r = 0; r < face.height; ++r)
        image.rows.push_back(face.pixels + static_cast<std::size_t>(r) * face.rowBytes());
    return jpeg::encodeJpeg(image, quality, out);
}

std::string writeJpeg(const std::string &path, const FaceImage &face, int quality) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> out(std::fopen(path.c_str(), "wb"));
    if (!out) return "cannot create " + path + ": " + std::strerror(errno);
    const bool encoded = encodeJpeg(out.get(), face, quality);
    // The close stands first in the test so that it happens even after a failed encode. It also
    // flushes buffered bytes, so a full disk may show only here.
    if (std::fclose(out.release()) != 0 || !encoded) return "cannot write " + path;
    return {};
}

}  // namespace rlx::frontend
