// ImageRetrieval.cpp: fetching, correcting and splitting scan lines into the two side images.
#include "device/CDuplexScanner.h"

namespace rlx {

std::int16_t CDuplexScanner::GetImageBlockK5(std::uint8_t *, std::uint8_t *, std::int16_t,
                                             std::int32_t) {
    return 0;  // built with the scanning work
}

}  // namespace rlx
