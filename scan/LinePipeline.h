// LinePipeline.h: turning each two-sided line of a block into its two corrected side rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "calib/CalibData.h"
#include "scan/CorrectionKernel.h"
#include "scan/LineGeometry.h"
#include "scan/RowPlacement.h"

namespace rlx {

/// \brief The instruction paths a retrieval corrects and places with. AVX-512 correction with
/// the VBMI placement is one pass that corrects in registers on the way to the rows; any other
/// pair corrects each line in place and places it at once, while it is still in cache.
struct ImagePaths {
    CorrectionPath correction;
    PlacementPath placement;
    bool fused() const {
        return correction == CorrectionPath::Avx512 && placement == PlacementPath::Avx512Vbmi;
    }
};
/// \brief The widest paths this processor runs.
ImagePaths activeImagePaths();
bool imagePathsAvailable(ImagePaths paths);
/// \brief "avx512 + avx512vbmi (fused)" and the like, for benchmark labels and test names.
std::string imagePathsName(ImagePaths paths);

/// \brief One retrieval's way from a line to its rows: paths, tables and layout are settled
/// once per call rather than per line.
class LinePipeline {
public:
    LinePipeline(ImagePaths paths, const LineFormat &format, RowLayout layout,
                 const CalibData &calib);
    /// \brief Writes the rows of \p line (up pixel 661 of colour rows replaced). The line may be
    /// left corrected in place: its bytes are not needed afterwards.
    void run(std::uint8_t *line, std::uint8_t *upRow, std::uint8_t *downRow) const;

private:
    ImagePaths paths_;
    bool colour_;
    RowLayout layout_;
    const std::int8_t *offset_;
    /// Planes to correct (3 colour, 1 gray, 0 for a gray mode that passes its bytes) and the
    /// gain table of each.
    std::size_t correctedPlanes_ = 0;
    const std::uint16_t *gain_[kColourPlanes] = {};
};

namespace detail {
/// The fused pass: \p gain holds the table of each plane (one for a gray line).
void correctAndPlaceLineAvx512(const std::uint8_t *line, bool colour, const std::int8_t *offset,
                               const std::uint16_t *const *gain, RowLayout layout,
                               std::uint8_t *upRow, std::uint8_t *downRow);
}  // namespace detail

}  // namespace rlx
