// RowPlacement.h: splitting a corrected two-sided line into the rows of the two side images.
#pragma once

#include <algorithm>
#include <cstdint>

#include "scan/LineGeometry.h"

namespace rlx {

/// \brief Which side rows come out mirrored. Gray and colour lines differ: the unit delivers
/// them so that colour rows read right with variant 0 and gray rows with variant 1.
struct RowLayout {
    bool upMirrored;
    bool downMirrored;
};
RowLayout rowLayoutFor(bool colour, std::int32_t variant);

/// Up-side pixel whose colour values are replaced by the mean of its neighbours (unit order),
/// and where it lands in a mirrored row.
inline constexpr int kPatchedUpPixel = 661;
inline constexpr int kPatchedUpPixelMirrored = 1287 - kPatchedUpPixel;

/// \brief The instruction paths of the placement; all give identical rows. Scalar is the plain
/// loop the others are checked against; Sse2 is the x86-64 baseline.
enum class PlacementPath { Scalar, Sse2, Ssse3, Avx512Vbmi };
bool placementPathAvailable(PlacementPath path);
const char *placementPathName(PlacementPath path);
/// \brief The widest path this processor runs.
PlacementPath activePlacementPath();
/// \brief Writes the 1288-byte up and down rows of a corrected 2576-byte gray line.
void placeGrayLineWith(PlacementPath path, const std::uint8_t *line, RowLayout layout,
                       std::uint8_t *upRow, std::uint8_t *downRow);
/// \brief Writes the 3864-byte up and down rows of a corrected 7728-byte colour line: up pixels
/// as (plane 0, 1, 2), down pixels as (plane 2, 1, 0), up pixel 661 replaced.
void placeColourLineWith(PlacementPath path, const std::uint8_t *line, RowLayout layout,
                         std::uint8_t *upRow, std::uint8_t *downRow);

namespace detail {
/// The plain loop, from unit pixel \p firstPixel to the end of the line.
void placeGrayPixels(const std::uint8_t *line, RowLayout layout, int firstPixel,
                     std::uint8_t *upRow, std::uint8_t *downRow);
void placeColourPixels(const std::uint8_t *line, RowLayout layout, int firstPixel,
                       std::uint8_t *upRow, std::uint8_t *downRow);
void placeGrayLineSse2(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                       std::uint8_t *downRow);
void placeColourLineSse2(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                         std::uint8_t *downRow);
void placeGrayLineSsse3(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                        std::uint8_t *downRow);
void placeColourLineSsse3(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                          std::uint8_t *downRow);
void placeGrayLineAvx512(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                         std::uint8_t *downRow);
void placeColourLineAvx512(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                           std::uint8_t *downRow);
bool placementVbmiSupported();
/// \brief Rebuilds pixel 661 of a finished colour up row from the corrected values of its
/// neighbours in that row.
void replaceUpPixel661(bool mirrored, std::uint8_t *upRow);
/// \brief The unit pixel where the block after the one at \p first starts, or -1 after the
/// last. The last block ends with the line and overlaps the one before it, so no pixel is left
/// to a slower loop; the overlap is written twice with the same bytes.
constexpr int nextBlockStart(int first, int blockPixels) {
    const int last = static_cast<int>(kSidePixels) - blockPixels;
    return first == last ? -1 : std::min(first + blockPixels, last);
}
}  // namespace detail

}  // namespace rlx
