// LineCorrection.h: applying the calibration block to one two-sided line, in place.
#pragma once

#include <cstdint>

#include "calib/CalibData.h"
#include "scan/LineGeometry.h"

namespace rlx {

/// \brief Corrects one line in place: each colour plane with its gain table, a gray line with
/// the table of its image mode (or not at all); one offset table serves all of them.
void correctLine(std::uint8_t *line, const LineFormat &format, const CalibData &calib);

}  // namespace rlx
