// ImageCases.h: inputs shared by the tests of the image paths: the gain sweep and every pair
// of instruction paths.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/LinePipeline.h"

namespace rlx::test {

/// Gains 0..1023 one by one (the range real calibrations use), then a coarse sweep to 65535
/// with the values where the result crosses its bounds.
std::vector<std::uint16_t> gainSweep();

/// Every pair of correction and placement paths this processor runs, the plain placement
/// loop included.
std::vector<ImagePaths> availableImagePaths();

}  // namespace rlx::test
