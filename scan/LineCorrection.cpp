// LineCorrection.cpp: applying the calibration block to one two-sided line, in place.
#include "scan/LineCorrection.h"

#include "scan/CorrectionKernel.h"

namespace rlx {

void correctLine(std::uint8_t *line, const LineFormat &format, const CalibData &calib) {
    if (format.colour) {
        for (std::size_t plane = 0; plane < kColourPlanes; ++plane)
            correctBytes(line + plane * kPlaneBytes, calib.offset,
                         calib.gain[kPlaneGainTable[plane]], kPlaneBytes);
    } else if (format.grayGainTable >= 0) {
        correctBytes(line, calib.offset, calib.gain[format.grayGainTable], kPlaneBytes);
    }
}

}  // namespace rlx
