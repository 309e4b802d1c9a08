// EvenOddCorrection.cpp: splitting and scaling a retrieval's tables for the single multiply.
#include "scan/EvenOddCorrection.h"

namespace rlx::detail {

// Splits the offset table and each gain table by position parity and scales them, so that one
// signed multiply corrects a byte. The gains are checked before the first store, so a refusal
// changes nothing; the bound also keeps every shifted gain within a signed 16-bit lane.
bool EvenOddTables::fill(const std::int8_t *offsets, const std::uint16_t *const *gains,
                         std::size_t planes) {
    for (std::size_t plane = 0; plane < planes; ++plane)
        for (std::size_t i = 0; i < kPlaneBytes; ++i)
            if (gains[plane][i] >= kGainLimit) return false;
    for (std::size_t k = 0; k < kPositionPairs; ++k)
        for (std::size_t parity = 0; parity < 2; ++parity) {
            // Pair 3 with parity 1 is position 7: an offset of -5 there is stored as -320, a gain
            // of 300 as 1200.
            const std::size_t position = 2 * k + parity;
            offset[parity][k] =
                static_cast<std::int16_t>(offsets[position] * (1 << kDifferenceShift));
            for (std::size_t plane = 0; plane < planes; ++plane)
                gain[plane][parity][k] =
                    static_cast<std::int16_t>(gains[plane][position] << kGainShift);
        }
    return true;
}

}  // namespace rlx::detail
