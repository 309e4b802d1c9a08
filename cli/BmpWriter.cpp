// BmpWriter.cpp: bitmap file and info headers, gray palette, padded rows.
#include "cli/BmpWriter.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rlx::cli {

namespace {
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kGrayPaletteBytes = 256 * 4;
constexpr double kMetresPerInch = 0.0254;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

void put16(std::vector<unsigned char> &out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
void put32(std::vector<unsigned char> &out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
}  // namespace

std::string writeBmp(const std::string &path, const std::vector<unsigned char> &pixels, int width,
                     int rows, int bytesPerPixel, int dotsPerInch) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    if (pixels.size() < rowBytes * static_cast<std::size_t>(rows)) return "image buffer too small";
    // Bitmap rows are padded to whole 32-bit words.
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    const std::uint32_t paletteBytes = bytesPerPixel == 1 ? kGrayPaletteBytes : 0;
    const std::uint32_t dataAt = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes;
    const auto imageBytes = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(rows));
    const auto pixelsPerMetre = static_cast<std::uint32_t>(dotsPerInch / kMetresPerInch + 0.5);

    std::vector<unsigned char> head;
    head.reserve(dataAt);
    head.push_back('B');
    head.push_back('M');
    put32(head, dataAt + imageBytes);
    put32(head, 0);
    put32(head, dataAt);
    put32(head, kInfoHeaderBytes);
    put32(head, static_cast<std::uint32_t>(width));
    put32(head, static_cast<std::uint32_t>(rows));  // positive: bottom-up, as the rows lie
    put16(head, 1);
    put16(head, static_cast<std::uint32_t>(8 * bytesPerPixel));
    put32(head, 0);  // uncompressed
    put32(head, imageBytes);
    put32(head, pixelsPerMetre);
    put32(head, pixelsPerMetre);
    put32(head, paletteBytes / 4);
    put32(head, 0);
    for (std::uint32_t level = 0; paletteBytes != 0 && level < 256; ++level) {
        const auto v = static_cast<unsigned char>(level);
        head.insert(head.end(), {v, v, v, 0});
    }

    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) return "cannot create " + path + ": " + std::strerror(errno);
    bool written = std::fwrite(head.data(), 1, head.size(), out.get()) == head.size();
    const std::array<unsigned char, 3> padding{};
    for (int r = 0; written && r < rows; ++r) {
        written = std::fwrite(pixels.data() + rowBytes * static_cast<std::size_t>(r), 1, rowBytes,
                              out.get()) == rowBytes &&
                  std::fwrite(padding.data(), 1, stride - rowBytes, out.get()) == stride - rowBytes;
    }
    if (!written) {
        const std::string reason = std::strerror(errno);
        out.reset();
        std::remove(path.c_str());
        return "cannot write " + path + ": " + reason;
    }
    if (std::fclose(out.release()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(path.c_str());
        return "cannot write " + path + ": " + reason;
    }
    return {};
}

}  // namespace rlx::cli
