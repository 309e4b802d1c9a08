// FrameBuilder.cpp: turning rows over, swapping components, halving and cropping.
#include "sane/FrameBuilder.h"

#include <cstring>

#include "rlx420.h"

namespace rlx::sane {

void FrameBuilder::appendWindowRow(const unsigned char *row,
                                   std::vector<unsigned char> &out) const {
    const int bpp = geometry_.bytesPerPixel;
    const unsigned char *from = row + static_cast<std::size_t>(geometry_.x0) * bpp;
    const std::size_t bytes = static_cast<std::size_t>(geometry_.bytesPerLine());
    const std::size_t at = out.size();
    out.resize(at + bytes);
    unsigned char *to = out.data() + at;
    if (bpp == 1) {
        std::memcpy(to, from, bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes; i += 3) {
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = from[i];
    }
}

void FrameBuilder::add(const unsigned char *portion, int firstLine, int lines,
                       std::vector<unsigned char> &out) {
    const int bpp = geometry_.bytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(kCardPixels) * bpp;
    auto sourceRow = [&](int i) {  // the portion's i-th line in scan order
        return portion + static_cast<std::size_t>(lines - 1 - i) * rowBytes;
    };
    if (geometry_.dpi == kNativeDpi) {
        for (int i = 0; i < lines; ++i) {
            const int y = firstLine + i;
            if (y >= geometry_.y0 && y < geometry_.y1) appendWindowRow(sourceRow(i), out);
        }
        return;
    }

    topDown_.resize(rowBytes * static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i)
        std::memcpy(topDown_.data() + rowBytes * static_cast<std::size_t>(i), sourceRow(i),
                    rowBytes);
    // The library copies one row and one pixel fewer than the halved size (the last of each is
    // left to the caller), so it is asked for one pair of rows more than the portion holds and
    // the last pixel of each row is taken here, from the same even column.
    const int halfPixels = kCardPixels / 2;
    const int halfLines = lines / 2;
    const std::size_t halfRowBytes = static_cast<std::size_t>(halfPixels) * bpp;
    halved_.resize(halfRowBytes * static_cast<std::size_t>(halfLines));
    Dpi600To300(topDown_.data(), halved_.data(), kCardPixels, lines + 2,
                bpp == 3 ? RLX420_DPI_COLOUR : RLX420_DPI_GRAY);
    for (int r = 0; r < halfLines; ++r) {
        unsigned char *row = halved_.data() + halfRowBytes * static_cast<std::size_t>(r);
        const unsigned char *from = topDown_.data() + rowBytes * static_cast<std::size_t>(2 * r);
        std::memcpy(row + halfRowBytes - bpp,
                    from + static_cast<std::size_t>(kCardPixels - 2) * bpp,
                    static_cast<std::size_t>(bpp));
        const int y = firstLine / 2 + r;
        if (y >= geometry_.y0 && y < geometry_.y1) appendWindowRow(row, out);
    }
}

}  // namespace rlx::sane
