// LinePipeline.cpp: the choice of paths, and correction then placement of one line.
#include "scan/LinePipeline.h"

namespace rlx {

ImagePaths activeImagePaths() {
    return {activeCorrectionPath(), activePlacementPath()};
}

bool imagePathsAvailable(ImagePaths paths) {
    return correctionPathAvailable(paths.correction) && placementPathAvailable(paths.placement);
}

std::string imagePathsName(ImagePaths paths) {
    return std::string(correctionPathName(paths.correction)) + " + " +
           placementPathName(paths.placement) + (paths.fused() ? " (fused)" : "");
}

LinePipeline::LinePipeline(ImagePaths paths, const LineFormat &format, RowLayout layout,
                           const CalibData &calib)
    : paths_(paths), colour_(format.colour), layout_(layout), offset_(calib.offset) {
    if (format.colour) {
        correctedPlanes_ = kColourPlanes;
        for (std::size_t plane = 0; plane < kColourPlanes; ++plane)
            gain_[plane] = calib.gain[kPlaneGainTable[plane]];
    } else if (format.grayGainTable >= 0) {
        correctedPlanes_ = 1;
        gain_[0] = calib.gain[format.grayGainTable];
    }
}

void LinePipeline::run(std::uint8_t *line, std::uint8_t *upRow, std::uint8_t *downRow) const {
    if (paths_.fused() && correctedPlanes_ > 0) {
        detail::correctAndPlaceLineAvx512(line, colour_, offset_, gain_, layout_, upRow, downRow);
        if (colour_) detail::replaceUpPixel661(layout_.upMirrored, upRow);
        return;
    }
    for (std::size_t plane = 0; plane < correctedPlanes_; ++plane)
        correctBytesWith(paths_.correction, line + plane * kPlaneBytes, offset_, gain_[plane],
                         kPlaneBytes);
    if (colour_)
        placeColourLineWith(paths_.placement, line, layout_, upRow, downRow);
    else
        placeGrayLineWith(paths_.placement, line, layout_, upRow, downRow);
}

}  // namespace rlx
