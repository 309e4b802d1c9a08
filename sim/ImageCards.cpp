// ImageCards.cpp: pictures of a card's faces decoded, scaled to ID-1 and kept as a design.
#include "sim/ImageCards.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Files.h"

#if RLX420_SIM_IMAGES
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#endif

namespace rlx::sim {

namespace {

/// A picture larger than this is not a card's face (and would only cost memory).
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr long kMaxPixels = 40'000'000;
/// The colour of a face left out: a plain light card.
constexpr Bgr kPlain{194, 197, 199};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  ///< three bytes a pixel, rows top first
};

#if RLX420_SIM_IMAGES
bool decodePng(const std::vector<std::uint8_t> &bytes, Picture &out, std::string &error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        error = png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    if (static_cast<long>(png.width) * png.height > kMaxPixels) {
        png_image_free(&png);
        error = "the picture is too large";
        return false;
    }
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

bool decodeJpeg(const std::vector<std::uint8_t> &bytes, Picture &out, std::string &error) {
    jpeg_decompress_struct jpeg{};
    JpegFailure failure{};
    jpeg.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<JpegFailure *>(info->err)->jump, 1);
    };
    failure.manager.output_message = [](j_common_ptr) {};
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&jpeg);
        error = "the JPEG data is damaged";
        return false;
    }
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&jpeg, TRUE);
    if (jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK ||
        static_cast<long>(jpeg.image_width) * jpeg.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&jpeg);
        error = "a CMYK or too large JPEG picture";
        return false;
    }
    jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress(&jpeg);
    out.width = static_cast<int>(jpeg.output_width);
    out.height = static_cast<int>(jpeg.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW row =
            out.rgb.data() + static_cast<std::size_t>(jpeg.output_scanline) * out.width * 3;
        if (jpeg_read_scanlines(&jpeg, &row, 1) != 1) break;
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    return true;
}
#endif

bool loadPicture(const std::string &path, Picture &out, std::string &error) {
    const auto bytes = platform::readFile(path, kMaxFileBytes);
    if (!bytes) {
        error = "cannot read '" + path + "'";
        return false;
    }
#if RLX420_SIM_IMAGES
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    bool ok = false;
    if (bytes->size() >= 4 && std::equal(kPng, kPng + 4, bytes->begin()))
        ok = decodePng(*bytes, out, error);
    else if (bytes->size() >= 3 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8)
        ok = decodeJpeg(*bytes, out, error);
    else
        error = "not a PNG or JPEG picture";
    if (ok && (out.width < 8 || out.height < 8)) {
        error = "the picture is too small to be a card's face";
        ok = false;
    }
    if (!ok) error = "'" + path + "': " + error;
    return ok;
#else
    error = "'" + path + "': this build reads no pictures";
    return false;
#endif
}

/// \p picture scaled to \p width x \p height, turned a quarter turn clockwise first when
/// \p quarter (a back photographed the other way round from its front): each target pixel the
/// mean of the source pixels under it, or bilinear where the source is smaller.
Canvas scaledFace(const Picture &picture, int width, int height, bool quarter) {
    Canvas canvas(width, height, kPlain);
    const int sw = quarter ? picture.height : picture.width;
    const int sh = quarter ? picture.width : picture.height;
    auto at = [&](int x, int y, int c) -> double {
        x = std::clamp(x, 0, sw - 1);
        y = std::clamp(y, 0, sh - 1);
        // Turned clockwise: target (x, y) comes from source (y, H - 1 - x).
        const int px = quarter ? y : x, py = quarter ? picture.height - 1 - x : y;
        return picture.rgb[(static_cast<std::size_t>(py) * picture.width + px) * 3 + c];
    };
    const double fx = static_cast<double>(sw) / width, fy = static_cast<double>(sh) / height;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = canvas.row(y);
        for (int x = 0; x < width; ++x) {
            double sum[3] = {0, 0, 0};
            if (fx > 1 || fy > 1) {
                const int x0 = static_cast<int>(x * fx),
                          x1 = std::max(x0 + 1, static_cast<int>((x + 1) * fx));
                const int y0 = static_cast<int>(y * fy),
                          y1 = std::max(y0 + 1, static_cast<int>((y + 1) * fy));
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx)
                        for (int c = 0; c < 3; ++c) sum[c] += at(sx, sy, c);
                const double n = static_cast<double>(x1 - x0) * (y1 - y0);
                for (double &s : sum) s /= n;
            } else {
                const double sx = (x + 0.5) * fx - 0.5, sy = (y + 0.5) * fy - 0.5;
                const int ix = static_cast<int>(std::floor(sx)),
                          iy = static_cast<int>(std::floor(sy));
                const double ax = sx - ix, ay = sy - iy;
                for (int c = 0; c < 3; ++c)
                    sum[c] = (1 - ay) * ((1 - ax) * at(ix, iy, c) + ax * at(ix + 1, iy, c)) +
                             ay * ((1 - ax) * at(ix, iy + 1, c) + ax * at(ix + 1, iy + 1, c));
            }
            // Canvas pixels are B, G, R, in the range a printed card's are (its ink is not black,
            // its white is not the backdrop's).
            for (int c = 0; c < 3; ++c)
                row[3 * x + (2 - c)] =
                    static_cast<std::uint8_t>(20 + std::lround(sum[c] * 180 / 255));
        }
    }
    return canvas;
}

struct ImageCard {
    Design design;
    DesignFaces faces;
};

/// Never destroyed: a paced unit's drawing thread may still sample a face while the process
/// exits. A deque, so that a card's address stays as more are loaded.
std::mutex &storeMutex() {
    static std::mutex &mutex = *new std::mutex;
    return mutex;
}
std::deque<ImageCard> &store() {
    static auto &cards = *new std::deque<ImageCard>;
    return cards;
}

}  // namespace

std::optional<std::uint32_t> loadImageCard(std::string_view pictures, std::string &error) {
    const auto plus = pictures.find('+');
    const std::string frontPath(pictures.substr(0, plus));
    const std::string backPath(plus == std::string_view::npos ? "" : pictures.substr(plus + 1));
    if (frontPath.empty() && backPath.empty()) {
        error = "image: names no picture";
        return std::nullopt;
    }
    Picture front, back;
    if (!frontPath.empty() && !loadPicture(frontPath, front, error)) return std::nullopt;
    if (!backPath.empty() && !loadPicture(backPath, back, error)) return std::nullopt;
    // The card stands when its first picture is taller than wide.
    const Picture &first = frontPath.empty() ? back : front;
    const Design design = first.height > first.width ? Design::ImageStanding : Design::Image;
    const auto size = designSize(design);
    const int w = size[0], h = size[1];
    auto faceOf = [&](const Picture &picture) {
        if (picture.rgb.empty()) return Canvas(w, h, kPlain);
        const bool standing = picture.height > picture.width;
        return scaledFace(picture, w, h, standing != (design == Design::ImageStanding));
    };
    ImageCard card{design, {faceOf(front), faceOf(back)}};
    std::lock_guard lock(storeMutex());
    store().push_back(std::move(card));
    return static_cast<std::uint32_t>(store().size());
}

Design imageCardDesign(std::uint32_t image) {
    std::lock_guard lock(storeMutex());
    return image >= 1 && image <= store().size() ? store()[image - 1].design : Design::Empty;
}

const DesignFaces *imageCardFaces(std::uint32_t image) {
    std::lock_guard lock(storeMutex());
    return image >= 1 && image <= store().size() ? &store()[image - 1].faces : nullptr;
}

}  // namespace rlx::sim
