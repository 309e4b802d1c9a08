// LinePipeline.h: turning each two-sided line of a block into its two corrected side rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "calib/CalibData.h"
#include "scan/CorrectionKernel.h"
#include "scan/EvenOddCorrection.h"
#include "scan/LineGeometry.h"
#include "scan/RowPlacement.h"

namespace rlx {

namespace detail {
/// \brief The tables that correct each plane of a line (one plane for a gray line).
struct PlaneCorrection {
    const std::int8_t *offset = nullptr;
    const std::uint16_t *gain[kColourPlanes] = {};
    /// Per plane: the least s (at most 7) with every gain of the table below 2^(8 + s), or -1.
    /// With it, (raw - offset) * gain / 256 is exactly the high half of the 16-bit product
    /// (difference << s) * (gain << (8 - s)), since neither factor overflows.
    int gainShift[kColourPlanes] = {-1, -1, -1};
    /// The same tables split for the single signed multiply, when their gains allow it.
    const EvenOddTables *evenOdd = nullptr;
};
}  // namespace detail

/// \brief The instruction paths a retrieval corrects and places with. A fused pair corrects in
/// registers on the way to the rows: AVX-512 with the VBMI placement, and the baseline
/// correction with the SSE2 or SSSE3 placement (for these two only while the gains allow the
/// single multiply). Any other pair corrects each line in place and places it at once, while it
/// is still in cache.
struct ImagePaths {
    CorrectionPath correction;
    PlacementPath placement;
    bool fused() const {
        if (correction == CorrectionPath::Avx512) return placement == PlacementPath::Avx512Vbmi;
        return correction == CorrectionPath::Sse2 &&
               (placement == PlacementPath::Sse2 || placement == PlacementPath::Ssse3);
    }
};
/// \brief The paths a retrieval takes on this processor: the widest, except that below AVX-512
/// the baseline correction fused with the SSSE3 placement is preferred.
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
    /// How each line is handled, settled with the tables.
    enum class Pass { InPlace, FusedAvx512, FusedSse2, FusedSsse3 };
    void correctInPlaceAndPlace(std::uint8_t *line, std::uint8_t *upRow,
                                std::uint8_t *downRow) const;

    Pass pass_ = Pass::InPlace;
    ImagePaths paths_;
    bool colour_;
    RowLayout layout_;
    /// Planes to correct: 3 colour, 1 gray, 0 for a gray mode that passes its bytes.
    std::size_t correctedPlanes_ = 0;
    detail::PlaneCorrection tables_;
    std::unique_ptr<detail::EvenOddTables> evenOdd_;
};

namespace detail {
/// The fused passes. The SSE2 and SSSE3 ones need the split tables.
void correctAndPlaceLineAvx512(const std::uint8_t *line, bool colour, const PlaneCorrection &tables,
                               RowLayout layout, std::uint8_t *upRow, std::uint8_t *downRow);
void correctAndPlaceLineSse2(const std::uint8_t *line, bool colour, const EvenOddTables &tables,
                             RowLayout layout, std::uint8_t *upRow, std::uint8_t *downRow);
void correctAndPlaceLineSsse3(const std::uint8_t *line, bool colour, const EvenOddTables &tables,
                              RowLayout layout, std::uint8_t *upRow, std::uint8_t *downRow);
}  // namespace detail

}  // namespace rlx
