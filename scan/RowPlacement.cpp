// RowPlacement.cpp: side split, assembly and mirroring pixel by pixel, and the choice of path.
#include "scan/RowPlacement.h"

#include <cstddef>
#include <initializer_list>

#include "scan/LineGeometry.h"

namespace rlx {

namespace {
// Splits a two-sided line into an up row and a down row, reversing the pixel order of a side where
// the layout asks for it. The gray and colour entry points dispatch on a placement path, whose
// scalar case runs the pixel loops here from pixel 0. Colour rows get one more step after
// placement, the rebuilding of an up-side pixel from its placed neighbours.
constexpr int kLastPixel = static_cast<int>(kSidePixels) - 1;

/// Row index of unit pixel \p k.
constexpr std::size_t rowPixel(int k, bool mirrored) {
    return static_cast<std::size_t>(mirrored ? kLastPixel - k : k);
}
}  // namespace

// Exactly one of the two flags is set for any variant. Variants 0 and 1 give gray and colour
// opposite layouts; any other variant gives both {true, false}.
RowLayout rowLayoutFor(bool colour, std::int32_t variant) {
    if (colour) return {variant != 0, variant == 0};
    return {variant != 1, variant == 1};
}

namespace detail {

// Starting at firstPixel lets a caller do only the end of a line; a value above 1287 writes
// nothing. Unit pixel 5 is read from position 9 for the up side and 11 for the down side, and
// lands at row index 5, or 1282 when mirrored.
void placeGrayPixels(const std::uint8_t *line, RowLayout layout, int firstPixel,
                     std::uint8_t *upRow, std::uint8_t *downRow) {
    for (int k = firstPixel; k <= kLastPixel; ++k) {
        const auto pixel = static_cast<std::size_t>(k);
        upRow[rowPixel(k, layout.upMirrored)] = line[upPosition(pixel)];
        downRow[rowPixel(k, layout.downMirrored)] = line[downPosition(pixel)];
    }
}

// The up row takes its three bytes from planes 0, 1, 2 and the down row from planes 2, 1, 0.
// Mirroring moves whole pixels and leaves the byte order within each pixel alone.
void placeColourPixels(const std::uint8_t *line, RowLayout layout, int firstPixel,
                       std::uint8_t *upRow, std::uint8_t *downRow) {
    const std::uint8_t *plane[kColourPlanes] = {line, line + kPlaneBytes, line + 2 * kPlaneBytes};
    for (int k = firstPixel; k <= kLastPixel; ++k) {
        const auto pixel = static_cast<std::size_t>(k);
        std::uint8_t *up = upRow + 3 * rowPixel(k, layout.upMirrored);
        std::uint8_t *down = downRow + 3 * rowPixel(k, layout.downMirrored);
        for (std::size_t c = 0; c < kColourPlanes; ++c) {
            up[c] = plane[c][upPosition(pixel)];
            down[c] = plane[kColourPlanes - 1 - c][downPosition(pixel)];
        }
    }
}

// Works on the finished row, so it must follow placement and be given the same mirrored flag. Each
// channel is averaged separately and rounded down: neighbours 100, 102, 104 and 109 sum to 415 and
// give 103.
void replaceUpPixel661(bool mirrored, std::uint8_t *upRow) {
    // A defect column of the up sensor: it is rebuilt from two neighbours on each side, which
    // the row already holds corrected (they are not replaced themselves).
    constexpr int kNeighbours[] = {659, 660, 662, 663};
    std::uint8_t *pixel = upRow + 3 * rowPixel(kPatchedUpPixel, mirrored);
    for (std::size_t c = 0; c < kColourPlanes; ++c) {
        unsigned sum = 0;
        for (int k : kNeighbours) sum += upRow[3 * rowPixel(k, mirrored) + c];
        pixel[c] = static_cast<std::uint8_t>(sum / 4);
    }
}

}  // namespace detail

bool placementPathAvailable(PlacementPath path) {
    switch (path) {
        case PlacementPath::Avx512Vbmi:
            return detail::placementVbmiSupported();
        case PlacementPath::Ssse3:
            return __builtin_cpu_supports("ssse3");
        // These two paths are reported as available without asking the processor.
        case PlacementPath::Sse2:
        case PlacementPath::Scalar:
            break;
    }
    return true;
}

void placeGrayLineWith(PlacementPath path, const std::uint8_t *line, RowLayout layout,
                       std::uint8_t *upRow, std::uint8_t *downRow) {
    switch (path) {
        case PlacementPath::Avx512Vbmi:
            detail::placeGrayLineAvx512(line, layout, upRow, downRow);
            break;
        case PlacementPath::Ssse3:
            detail::placeGrayLineSsse3(line, layout, upRow, downRow);
            break;
        case PlacementPath::Sse2:
            detail::placeGrayLineSse2(line, layout, upRow, downRow);
            break;
        case PlacementPath::Scalar:
            detail::placeGrayPixels(line, layout, 0, upRow, downRow);
            break;
    }
}

void placeColourLineWith(PlacementPath path, const std::uint8_t *line, RowLayout layout,
                         std::uint8_t *upRow, std::uint8_t *downRow) {
    switch (path) {
        case PlacementPath::Avx512Vbmi:
            detail::placeColourLineAvx512(line, layout, upRow, downRow);
            break;
        case PlacementPath::Ssse3:
            detail::placeColourLineSsse3(line, layout, upRow, downRow);
            break;
        case PlacementPath::Sse2:
            detail::placeColourLineSse2(line, layout, upRow, downRow);
            break;
        case PlacementPath::Scalar:
            detail::placeColourPixels(line, layout, 0, upRow, downRow);
            break;
    }
    // Done here for all paths alike, so a caller of this function must not expect the plain placed
    // value at that pixel.
    detail::replaceUpPixel661(layout.upMirrored, upRow);
}

const char *placementPathName(PlacementPath path) {
    switch (path) {
        case PlacementPath::Avx512Vbmi:
            return "avx512vbmi";
        case PlacementPath::Ssse3:
            return "ssse3";
        case PlacementPath::Sse2:
            return "sse2";
        case PlacementPath::Scalar:
            break;
    }
    return "scalar";
}

// Tries the widest path first and falls back to SSE2; Scalar is never chosen here and runs only
// when a caller names it. The static local makes the processor checks happen once, and its
// initialisation is thread-safe.
PlacementPath activePlacementPath() {
    static const PlacementPath chosen = [] {
        for (PlacementPath path : {PlacementPath::Avx512Vbmi, PlacementPath::Ssse3})
            if (placementPathAvailable(path)) return path;
        return PlacementPath::Sse2;
    }();
    return chosen;
}

}  // namespace rlx
