// ImageCases.cpp: the gain sweep and the pairs of image paths.
#include "support/ImageCases.h"

namespace rlx::test {

// Supplies the image path tests with gains, dense at the low end and sparse above, and with the
// path pairs this processor can run.
std::vector<std::uint16_t> gainSweep() {
    std::vector<std::uint16_t> gains;
    for (int g = 0; g < 1024; ++g) gains.push_back(static_cast<std::uint16_t>(g));
    for (int g = 1024; g < 65535; g += 251) gains.push_back(static_cast<std::uint16_t>(g));
    // The sweep stops short of 65535, so the list adds it. 65280 is 1024 + 256 * 251 and therefore
    // comes twice.
    for (int g : {5119, 5120, 5376, 61695, 65280, 65535})
        gains.push_back(static_cast<std::uint16_t>(g));
    return gains;
}

std::vector<ImagePaths> availableImagePaths() {
    std::vector<ImagePaths> paths;
    for (CorrectionPath correction :
         {CorrectionPath::Sse2, CorrectionPath::Avx2, CorrectionPath::Avx512})
        for (PlacementPath placement : {PlacementPath::Scalar, PlacementPath::Sse2,
                                        PlacementPath::Ssse3, PlacementPath::Avx512Vbmi})
            if (imagePathsAvailable({correction, placement}))
                paths.push_back({correction, placement});
    return paths;
}

}  // namespace rlx::test
