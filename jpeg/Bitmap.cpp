// Bitmap.cpp: bitmap header checks, row location and palette expansion.
#include "Bitmap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rlx::jpeg {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderMinBytes = 40;
constexpr std::uint32_t kMaxDimension = 65500;  // the largest side a baseline JPEG can have
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitfields = 3;
constexpr std::uint32_t kPaletteEntryBytes = 4;
constexpr std::uint32_t kMaxPaletteEntries = 256;
constexpr double kInchesPerMetre = 0.0254;
// The channel masks of a 32-bit bitfields bitmap that is plain BGRX after all.
constexpr std::array<std::uint32_t, 3> kBgrxMasks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};

/// Offsets of the fields used, from the start of the file.
enum Field : std::size_t {
    kMagic = 0,
    kPixelOffset = 10,
    kInfoSize = 14,
    kWidth = 18,
    kHeight = 22,
    kBitCount = 28,
    kCompression = 30,
    kXPelsPerMetre = 38,
    kColoursUsed = 46,
    kMasks = 54,  // right after a 40-byte header, or inside a longer one: the same place
};

/// Little-endian reads that refuse to leave the file.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool has(std::uint64_t offset, std::uint64_t count) const {
        // The remaining length is compared by subtraction, because offset + count could wrap for
        // huge values; the first test keeps that subtraction from going below zero.
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    // This read, like u16, i32 and at, does no bounds check of its own, so has() must have covered
    // the range beforehand. The top byte is cast before its shift because a byte promotes to
    // signed int, and 0x80 or more would land in the sign bit.
    std::uint32_t u32(std::size_t at) const {
        return bytes_[at] | bytes_[at + 1] << 8 | bytes_[at + 2] << 16 |
               static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
    }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    const std::uint8_t *at(std::size_t offset) const { return bytes_.data() + offset; }

private:
    std::span<const std::uint8_t> bytes_;
};

// The header facts that the row code relies on, filled in by checkLayout. Both offsets count from
// the start of the file; the palette fields stay zero unless the bitmap has 8 bits per pixel.
struct Layout {
    std::uint32_t width;
    std::uint32_t height;
    bool topDown;
    std::uint16_t bitCount;
    std::uint64_t stride;
    std::uint64_t pixelOffset;
    std::uint64_t paletteOffset;
    std::uint32_t paletteEntries;
};

// Converts pixels per metre to a rounded value that fits 16 bits: 2835 * 0.0254 = 72.009 gives 72.
// Zero or negative input gives 0, as does a result that rounds to nothing (19 gives 0.48) or
// exceeds 65535.
std::uint16_t dotsPerInch(std::int32_t pelsPerMetre) {
    if (pelsPerMetre <= 0) return 0;
    const double dpi = std::round(pelsPerMetre * kInchesPerMetre);
    return dpi >= 1 && dpi <= 65535 ? static_cast<std::uint16_t>(dpi) : 0;
}

std::optional<Layout> checkLayout(const Reader &file) {
    // 54 bytes cover every fixed field up to the masks, so the header reads below need no further
    // check.
    if (!file.has(0, kMasks) || file.u16(kMagic) != 0x4D42) return std::nullopt;  // "BM"
    const std::uint32_t infoSize = file.u32(kInfoSize);
    if (infoSize < kInfoHeaderMinBytes || !file.has(kFileHeaderBytes, infoSize))
        return std::nullopt;

    const std::int64_t width = file.i32(kWidth);
    const std::int64_t signedHeight = file.i32(kHeight);
    // The sum is done in 64 bits because negating the smallest 32-bit height would overflow in 32.
    const std::int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    if (width <= 0 || width > kMaxDimension || height == 0 || height > kMaxDimension)
        return std::nullopt;

    Layout layout{};
    layout.width = static_cast<std::uint32_t>(width);
    layout.height = static_cast<std::uint32_t>(height);
    layout.topDown = signedHeight < 0;
    layout.bitCount = file.u16(kBitCount);
    const std::uint32_t compression = file.u32(kCompression);
    std::uint64_t headerEnd = kFileHeaderBytes + std::uint64_t{infoSize};

    if (layout.bitCount == 8) {
        if (compression != kCompressionNone) return std::nullopt;
        const std::uint32_t used = file.u32(kColoursUsed);
        if (used > kMaxPaletteEntries) return std::nullopt;
        // A count of zero stands for the full 256 entries. With a 40-byte header the palette then
        // runs from 54 to 54 + 1024 = 1078.
        layout.paletteEntries = used == 0 ? kMaxPaletteEntries : used;
        layout.paletteOffset = headerEnd;
        headerEnd += std::uint64_t{layout.paletteEntries} * kPaletteEntryBytes;
    } else if (layout.bitCount == 32 && compression == kCompressionBitfields) {
        // A 40-byte header is followed by the three masks; longer headers hold them.
        if (infoSize == kInfoHeaderMinBytes) headerEnd += 3 * sizeof(std::uint32_t);
        if (!file.has(kMasks, 3 * sizeof(std::uint32_t))) return std::nullopt;
        for (std::size_t i = 0; i < kBgrxMasks.size(); ++i)
            if (file.u32(kMasks + 4 * i) != kBgrxMasks[i]) return std::nullopt;
    } else if ((layout.bitCount != 24 && layout.bitCount != 32) ||
               compression != kCompressionNone) {
        // Ends here for other depths, such as 1, 4 or 16 bits, and for 24 or 32 bits with a
        // compression not handled above.
        return std::nullopt;
    }

    // Rows are padded to whole 32-bit words; every row, padding included, must be in the file.
    layout.stride = (std::uint64_t{layout.width} * layout.bitCount + 31) / 32 * 4;
    layout.pixelOffset = file.u32(kPixelOffset);
    // Pixels may not start inside the headers or palette. Together with has(), this also proves
    // that the palette lies within the file, which expandPalette depends on. The size needs 64
    // bits: 65500 rows of 262000 bytes exceed 4 GiB.
    if (layout.pixelOffset < headerEnd ||
        !file.has(layout.pixelOffset, layout.stride * layout.height))
        return std::nullopt;
    return layout;
}

/// Row y of the picture, counted from the top.
const std::uint8_t *sourceRow(const Reader &file, const Layout &layout, std::uint32_t y) {
    // Bottom-up files store the last row first: with height 3, y = 0 reads stored row 2. Callers
    // must keep y below height.
    const std::uint32_t stored = layout.topDown ? y : layout.height - 1 - y;
    return file.at(layout.pixelOffset + stored * layout.stride);
}

/// Looks every pixel up in the palette, into gray or BGR rows; false when a pixel names an
/// entry the palette does not have.
bool expandPalette(const Reader &file, const Layout &layout, ImageRows &image) {
    // Sized for all 256 byte values and zero-filled, so a pixel beyond paletteEntries still
    // indexes within the array until the row's check rejects it.
    std::array<std::array<std::uint8_t, 4>, kMaxPaletteEntries> palette{};
    bool gray = true;
    for (std::uint32_t i = 0; i < layout.paletteEntries; ++i) {
        const std::uint8_t *entry = file.at(layout.paletteOffset + i * kPaletteEntryBytes);
        palette[i] = {entry[0], entry[1], entry[2], 0};  // blue, green, red
        // A single coloured entry makes the output BGR, even if no pixel uses it.
        gray = gray && entry[0] == entry[1] && entry[1] == entry[2];
    }
    image.format = gray ? PixelFormat::Gray8 : PixelFormat::Bgr24;
    const std::size_t bytesOut = gray ? 1 : 3;
    const std::size_t rowBytes = std::size_t{layout.width} * bytesOut;
    // Sized once, before any row pointer is taken; a later resize could move the buffer and leave
    // the pointers dangling.
    image.expanded.resize(rowBytes * layout.height);

    for (std::uint32_t y = 0; y < layout.height; ++y) {
        const std::uint8_t *in = sourceRow(file, layout, y);
        std::uint8_t *out = image.expanded.data() + y * rowBytes;
        std::uint8_t highest = 0;
        if (gray) {
            for (std::uint32_t x = 0; x < layout.width; ++x) {
                highest = std::max(highest, in[x]);
                out[x] = palette[in[x]][0];
            }
        } else {
            for (std::uint32_t x = 0; x < layout.width; ++x, out += 3) {
                highest = std::max(highest, in[x]);
                out[0] = palette[in[x]][0];
                out[1] = palette[in[x]][1];
                out[2] = palette[in[x]][2];
            }
        }
        // One test per row replaces one per pixel: with 16 entries, a highest index of 16 fails.
        // Padding bytes are not looked at.
        if (highest >= layout.paletteEntries) return false;
    }
    for (std::uint32_t y = 0; y < layout.height; ++y)
        image.rows.push_back(image.expanded.data() + y * rowBytes);
    return true;
}

}  // namespace

// Checks the header first, then fills the rows top to bottom whatever the stored order. Palette
// images are expanded into the result's own buffer; for 24 and 32 bits the rows point straight
// into bytes, which must therefore outlive the result. Any failed check gives nullopt.
std::optional<ImageRows> readBitmap(std::span<const std::uint8_t> bytes) {
    const Reader file(bytes);
    const auto layout = checkLayout(file);
    if (!layout) return std::nullopt;

    ImageRows image;
    image.width = layout->width;
    image.height = layout->height;
    image.dotsPerInch = dotsPerInch(file.i32(kXPelsPerMetre));
    image.rows.reserve(layout->height);
    if (layout->bitCount == 8) {
        if (!expandPalette(file, *layout, image)) return std::nullopt;
        return image;
    }
    // Both 32-bit forms accepted by checkLayout, uncompressed and bitfields with the expected
    // masks, share one byte order, so depth alone picks the format.
    image.format = layout->bitCount == 24 ? PixelFormat::Bgr24 : PixelFormat::Bgrx32;
    for (std::uint32_t y = 0; y < layout->height; ++y)
        image.rows.push_back(sourceRow(file, *layout, y));
    return image;
}

}  // namespace rlx::jpeg
