// ImageUtils.cpp: resolution halving and JPEG conversion.
#include "imaging/ImageUtils.h"

namespace rlx::imaging {

// Built with the image utilities work.
std::int32_t Dpi600To300(const std::uint8_t *, std::uint8_t *, std::int32_t, std::int32_t,
                         std::int32_t) {
    return 0;
}
std::int32_t BmpToJpeg(const char *, std::int32_t) { return 0; }

}  // namespace rlx::imaging
