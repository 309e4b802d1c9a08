// LinePipeline.cpp: the choice of paths, and correction then placement of one line.
#include "scan/LinePipeline.h"

#include <algorithm>
#include <new>

namespace rlx {

namespace {
// Turns calibration tables and a pair of instruction paths into one fixed way of handling lines,
// then applies it line by line. The constructor gathers the tables and settles pass_; run only
// branches on it. A fused pass goes from the raw line straight to both rows, while the other pass
// rewrites the line corrected and then places it. The calibration tables are pointed to, not
// copied, so they must outlive the pipeline.
constexpr int kMaxGainShift = 7;

// Finds the table's largest gain, then the first shift whose bound exceeds it. A largest gain of
// 300 fails 256 at shift 0 and passes 512 at shift 1, so the result is 1; from 32768 up no shift
// fits and the result is -1.
int gainShiftFor(const std::uint16_t *gain) {
    unsigned largest = 0;
    for (std::size_t i = 0; i < kPlaneBytes; ++i) largest = std::max<unsigned>(largest, gain[i]);
    for (int shift = 0; shift <= kMaxGainShift; ++shift)
        if (largest < (1u << (8 + shift))) return shift;
    return -1;
}
}  // namespace

ImagePaths activeImagePaths() {
    const ImagePaths widest{activeCorrectionPath(), activePlacementPath()};
    // Without AVX-512 the baseline correction fused with the SSSE3 placement, reading each line
    // once, beats the AVX2 correction writing the line back before placing it.
    if (widest.correction == CorrectionPath::Avx2 && widest.placement == PlacementPath::Ssse3)
        return {CorrectionPath::Sse2, PlacementPath::Ssse3};
    return widest;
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
    : paths_(paths), colour_(format.colour), layout_(layout) {
    tables_.offset = calib.offset;
    if (format.colour) {
        correctedPlanes_ = kColourPlanes;
        for (std::size_t plane = 0; plane < kColourPlanes; ++plane)
            tables_.gain[plane] = calib.gain[kPlaneGainTable[plane]];
    } else if (format.grayGainTable >= 0) {
        correctedPlanes_ = 1;
        tables_.gain[0] = calib.gain[format.grayGainTable];
    }
    for (std::size_t plane = 0; plane < correctedPlanes_; ++plane)
        tables_.gainShift[plane] = gainShiftFor(tables_.gain[plane]);
    // With no plane to correct there is nothing to fuse, so pass_ stays InPlace and run merely
    // places the raw bytes.
    if (correctedPlanes_ == 0 || !paths.fused()) return;
    // Without room for the split tables the wider forms still give the same bytes.
    evenOdd_.reset(new (std::nothrow) detail::EvenOddTables);
    // One gain of 8192 or more in any corrected plane drops the split tables for all planes. The
    // AVX-512 pass is still chosen then, but the SSE2 and SSSE3 pairs fall back to InPlace.
    if (evenOdd_ && !evenOdd_->fill(tables_.offset, tables_.gain, correctedPlanes_))
        evenOdd_.reset();
    // Taken after the possible reset above, so that it is null rather than dangling when the fill
    // was refused.
    tables_.evenOdd = evenOdd_.get();
    if (paths.placement == PlacementPath::Avx512Vbmi)
        pass_ = Pass::FusedAvx512;
    else if (evenOdd_)
        pass_ = paths.placement == PlacementPath::Ssse3 ? Pass::FusedSsse3 : Pass::FusedSse2;
}

void LinePipeline::run(std::uint8_t *line, std::uint8_t *upRow, std::uint8_t *downRow) const {
    switch (pass_) {
        case Pass::FusedAvx512:
            detail::correctAndPlaceLineAvx512(line, colour_, tables_, layout_, upRow, downRow);
            break;
        case Pass::FusedSsse3:
            // The dereference holds because the constructor picks this pass and the SSE2 one only
            // when evenOdd_ is set.
            detail::correctAndPlaceLineSsse3(line, colour_, *evenOdd_, layout_, upRow, downRow);
            break;
        case Pass::FusedSse2:
            detail::correctAndPlaceLineSse2(line, colour_, *evenOdd_, layout_, upRow, downRow);
            break;
        case Pass::InPlace:
            correctInPlaceAndPlace(line, upRow, downRow);
            // Returns past the pixel replacement below, because placeColourLineWith has already
            // done it.
            return;
    }
    if (colour_) detail::replaceUpPixel661(layout_.upMirrored, upRow);
}

void LinePipeline::correctInPlaceAndPlace(std::uint8_t *line, std::uint8_t *upRow,
                                          std::uint8_t *downRow) const {
    for (std::size_t plane = 0; plane < correctedPlanes_; ++plane) {
        std::uint8_t *bytes = line + plane * kPlaneBytes;
        const int shift = tables_.gainShift[plane];
        // Without a fused pass (tables of large gains) the baseline path still gains from the
        // single unsigned multiply.
        if (paths_.correction == CorrectionPath::Sse2 && shift >= 0)
            detail::correctBytesSse2Scaled(bytes, tables_.offset, tables_.gain[plane], kPlaneBytes,
                                           shift);
        else
            correctBytesWith(paths_.correction, bytes, tables_.offset, tables_.gain[plane],
                             kPlaneBytes);
    }
    if (colour_)
        placeColourLineWith(paths_.placement, line, layout_, upRow, downRow);
    else
        placeGrayLineWith(paths_.placement, line, layout_, upRow, downRow);
}

}  // namespace rlx
