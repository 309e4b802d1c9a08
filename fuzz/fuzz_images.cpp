// fuzz_images.cpp: the image files `rlx420 read` takes (PNG, JPEG, BMP, told by their first
// bytes), as a file on disk may hold them: no crash, no overrun, no image beyond the library's
// limit for a face, and an image loaded is whole.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "cli/ImageRead.h"
#include "fuzz/FuzzTemp.h"
#include "rlx420.h"

namespace {
void check(bool holds) {
    if (!holds) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::filesystem::path file = rlx::fuzz::useScratchDirectory() / "face.img";
    rlx::fuzz::writeScratchFile(file, std::span<const std::uint8_t>(data, size));
    rlx::cli::LoadedImage image;
    std::string error;
    if (!rlx::cli::loadImage(file.string(), image, error)) {
        check(!error.empty());
        return 0;
    }
    const rlx::frontend::FaceImage &face = image.face;
    check(face.width > 0 && face.height > 0);
    check(face.bytesPerPixel == 1 || face.bytesPerPixel == 3);
    check(static_cast<long long>(face.width) * face.height <= RLX420_FACE_MAX_PIXELS);
    check(face.pixels == image.pixels.data() && image.pixels.size() == face.bytes());
    // A file's stated resolution is kept only where the library takes it (50 to 2400 dpi).
    check(face.dpi == 0 || (face.dpi >= 50 && face.dpi <= 2400));
    return 0;
}
