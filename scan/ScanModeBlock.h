// ScanModeBlock.h: the scan-mode record sent with SetScanMode and kept by the device object.
#pragma once

#include <cstdint>

#include "device/CmdHeader.h"

namespace rlx {

/// Image mode value that means colour lines (three planes).
inline constexpr std::uint32_t kImageModeColour = 16;

struct ScanModeBlock {
    static constexpr std::uint32_t kBytes = 20;

    std::uint32_t scanControl = 1;
    std::uint32_t imageModeA = kImageModeColour;  ///< lines for variant 0
    std::uint32_t imageParamA = 16;
    std::uint32_t imageModeB = kImageModeColour;  ///< lines for any other variant
    std::uint32_t imageParamB = 16;

    static ScanModeBlock decode(const std::uint8_t *in) {
        return {getWord(in), getWord(in + 4), getWord(in + 8), getWord(in + 12), getWord(in + 16)};
    }
    void encode(std::uint8_t *out) const {
        putWord(out, scanControl);
        putWord(out + 4, imageModeA);
        putWord(out + 8, imageParamA);
        putWord(out + 12, imageModeB);
        putWord(out + 16, imageParamB);
    }
};

}  // namespace rlx
