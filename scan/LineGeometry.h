// LineGeometry.h: the shape of the unit's two-sided scan lines and of the rows hosts receive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calib/CalibData.h"

namespace rlx {

/// Pixels of one side of a line.
inline constexpr std::size_t kSidePixels = 1288;
/// A two-sided gray line, and one plane of a colour line: 644 groups of four bytes, the first
/// two up-side pixels, the last two down-side pixels.
inline constexpr std::size_t kPlaneBytes = kLinePositions;
inline constexpr std::size_t kColourPlanes = 3;
inline constexpr std::size_t kGrayLineBytes = kPlaneBytes;
inline constexpr std::size_t kColourLineBytes = kColourPlanes * kPlaneBytes;
/// Lines the unit hands over in one block read.
inline constexpr int kLinesPerTransfer = 4;

/// Line position of up-side pixel \p k (unit order) within a line or plane.
constexpr std::size_t upPosition(std::size_t k) {
    return 4 * (k / 2) + (k % 2);
}
/// Line position of down-side pixel \p k (unit order) within a line or plane.
constexpr std::size_t downPosition(std::size_t k) {
    return 4 * (k / 2) + 2 + (k % 2);
}

/// \brief What the image mode in force makes of the lines: their size and how they are corrected.
struct LineFormat {
    bool colour;
    std::size_t lineBytes;  ///< bytes per two-sided line from the unit
    std::size_t rowBytes;   ///< bytes per row written to each side's buffer
    /// Gray lines: the gain table that corrects them, or -1 for lines passed uncorrected.
    int grayGainTable;
};

/// \brief The line format of an image mode: 16 is colour, everything else gray.
LineFormat lineFormatFor(std::uint32_t imageMode);

/// Gain table per colour plane: plane 0 takes table 2, plane 1 table 1, plane 2 table 0.
inline constexpr int kPlaneGainTable[kColourPlanes] = {2, 1, 0};

}  // namespace rlx
