// ZoneFinder.h: where a card face holds a machine-readable zone, in any quarter turn: its
// lines of characters on a regular grid, before any character is read.
#pragma once

#include <vector>

#include "reading/FaceView.h"

namespace rlx::reading {

/// \brief A dark component of a face, in face pixels.
struct InkBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int pixels = 0;
};

/// \brief One line of characters on a regular grid, in turned coordinates.
struct ZoneLine {
    int cells = 0;
    double u0 = 0;                    ///< the first cell's centre
    double pitch = 0;                 ///< from one cell's centre to the next
    double top = 0, bottom = 0;       ///< the capitals' top and the baseline, mid-line
    double slope = 0;                 ///< how far the baseline falls for each step along it
    std::vector<double> cellHeights;  ///< each place's component's ink height; 0 for none

    /// \brief The baseline under \p u: a line printed or scanned at a slant keeps its
    /// characters' feet on a straight line, not on one row.
    double bottomAt(double u) const {
        return bottom + slope * (u - (u0 + 0.5 * (cells - 1) * pitch));
    }
};

/// \brief The face's dark components, thresholded against their surroundings.
std::vector<InkBox> inkBoxes(const GrayFace &face);

/// \brief The zones the components \p boxes of \p face make in quarter turn \p quarter: two
/// lines of 36 or three of 30 one above the other, or a line of 30 alone; top line first.
std::vector<std::vector<ZoneLine>> findZones(const std::vector<InkBox> &boxes, const GrayFace &face,
                                             int quarter);

}  // namespace rlx::reading
