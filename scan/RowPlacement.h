// RowPlacement.h: splitting a corrected two-sided line into the rows of the two side images.
#pragma once

#include <cstdint>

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

/// \brief Writes the 1288-byte up and down rows of a corrected 2576-byte gray line.
void placeGrayLine(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                   std::uint8_t *downRow);
/// \brief Writes the 3864-byte up and down rows of a corrected 7728-byte colour line: up pixels
/// as (plane 0, 1, 2), down pixels as (plane 2, 1, 0), up pixel 661 replaced.
void placeColourLine(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                     std::uint8_t *downRow);

/// \brief The instruction paths of the placement; both give identical rows.
enum class PlacementPath { Scalar, Ssse3, Avx512Vbmi };
bool placementPathAvailable(PlacementPath path);
const char *placementPathName(PlacementPath path);
/// \brief The path placeGrayLine and placeColourLine use on this processor.
PlacementPath activePlacementPath();
void placeGrayLineWith(PlacementPath path, const std::uint8_t *line, RowLayout layout,
                       std::uint8_t *upRow, std::uint8_t *downRow);
void placeColourLineWith(PlacementPath path, const std::uint8_t *line, RowLayout layout,
                         std::uint8_t *upRow, std::uint8_t *downRow);

namespace detail {
/// The shuffle path handles pixels in blocks of 16 and leaves the rest to this.
void placeGrayPixels(const std::uint8_t *line, RowLayout layout, int firstPixel,
                     std::uint8_t *upRow, std::uint8_t *downRow);
void placeColourPixels(const std::uint8_t *line, RowLayout layout, int firstPixel,
                       std::uint8_t *upRow, std::uint8_t *downRow);
void placeGrayLineSsse3(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                        std::uint8_t *downRow);
void placeColourLineSsse3(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                          std::uint8_t *downRow);
void placeGrayLineAvx512(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                         std::uint8_t *downRow);
void placeColourLineAvx512(const std::uint8_t *line, RowLayout layout, std::uint8_t *upRow,
                           std::uint8_t *downRow);
bool placementVbmiSupported();
void replaceUpPixel661(const std::uint8_t *line, bool mirrored, std::uint8_t *upRow);
}  // namespace detail

}  // namespace rlx
