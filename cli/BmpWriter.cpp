// BmpWriter.cpp: bitmap file and info headers, gray palette, padded rows.
#include "cli/BmpWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace rlx::cli {

namespace {
// Writes one scanned face as an uncompressed Windows bitmap. writeBmp pads the row length, has
// header() build in memory everything that precedes the pixels, then writes that block and the
// rows one at a time, last row first. The first short write ends the loop, and the outcome is
// returned as text, empty on success.
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kGrayPaletteBytes = 256 * 4;
constexpr double kMetresPerInch = 0.0254;

// Closes the file if an exception, such as a failed allocation, leaves writeBmp early. The normal
// path releases the pointer and closes by hand to see the result.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Low byte first whatever the host's byte order: 0x0436 becomes 36 04. Higher bits are dropped.
void put16(std::vector<unsigned char> &out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
void put32(std::vector<unsigned char> &out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::vector<unsigned char> header(const frontend::FaceImage &face, std::size_t stride) {
    const std::uint32_t paletteBytes = face.bytesPerPixel == 1 ? kGrayPaletteBytes : 0;
    const std::uint32_t dataAt = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes;
    const auto imageBytes =
        static_cast<std::uint32_t>(stride * static_cast<std::size_t>(face.height));
    const auto pixelsPerMetre = static_cast<std::uint32_t>(face.dpi / kMetresPerInch + 0.5);
    std::vector<unsigned char> head;
    head.reserve(dataAt);
    head.push_back('B');
    head.push_back('M');
    put32(head, dataAt + imageBytes);
    put32(head, 0);
    put32(head, dataAt);
    put32(head, kInfoHeaderBytes);
    put32(head, static_cast<std::uint32_t>(face.width));
    put32(head, static_cast<std::uint32_t>(face.height));  // positive: bottom-up
    put16(head, 1);
    put16(head, static_cast<std::uint32_t>(8 * face.bytesPerPixel));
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
    return head;
}
}  // namespace

std::string writeBmp(const std::string &path, const frontend::FaceImage &face) {
    const std::size_t rowBytes = face.rowBytes();
    // Bitmap rows are padded to whole 32-bit words.
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    const std::vector<unsigned char> head = header(face, stride);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) return "cannot create " + path + ": " + std::strerror(errno);
    bool written = std::fwrite(head.data(), 1, head.size(), out.get()) == head.size();
    std::vector<unsigned char> row(stride, 0);
    for (int r = face.height - 1; written && r >= 0; --r) {
        const unsigned char *from = face.pixels + rowBytes * static_cast<std::size_t>(r);
        if (face.bytesPerPixel == 3) {
            for (std::size_t i = 0; i < rowBytes; i += 3) {
                row[i] = from[i + 2];
                row[i + 1] = from[i + 1];
                row[i + 2] = from[i];
            }
        } else {
            std::memcpy(row.data(), from, rowBytes);
        }
        written = std::fwrite(row.data(), 1, stride, out.get()) == stride;
    }
    const std::string reason = written ? "" : std::strerror(errno);
    if (std::fclose(out.release()) != 0 || !written)
        return "cannot write " + path + (reason.empty() ? "" : ": " + reason);
    return {};
}

}  // namespace rlx::cli
