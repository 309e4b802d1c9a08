// ReferenceBitmap.h: the fixed layout of the 8-bit bitmaps the calibration reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rlx {

/// Header and 256-entry palette, never parsed: the pixels always start here.
inline constexpr std::size_t kBitmapHeaderBytes = 1078;
inline constexpr std::size_t kBitmapColumns = 1288;
inline constexpr std::size_t kBitmapRows = 2344;
inline constexpr std::size_t kBitmapFileBytes =
    kBitmapHeaderBytes + kBitmapColumns * kBitmapRows;  // 3020150
static_assert(kBitmapFileBytes == 3020150);

/// Byte of row \p row, column \p column.
constexpr std::size_t bitmapPixel(std::size_t row, std::size_t column) {
    return kBitmapHeaderBytes + kBitmapColumns * row + column;
}

/// \brief Block position where the reference calibration stores up-side bitmap column \p c:
/// the up side is mirrored into positions 4j and 4j+1 (column 1287 at 0, column 0 at 2573).
constexpr std::size_t upColumnPosition(std::size_t c) {
    const std::size_t mirrored = kBitmapColumns - 1 - c;
    return 4 * (mirrored / 2) + mirrored % 2;
}
/// \brief Block position of down-side bitmap column \p c: positions 4j+2 and 4j+3, in order.
constexpr std::size_t downColumnPosition(std::size_t c) {
    return 4 * (c / 2) + 2 + c % 2;
}

}  // namespace rlx
