// Median.h: the middle of a set of measures, which one stray measure does not move.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace rlx::core {

/// \brief The upper median of \p values (reordered); 0 for none.
inline double median(std::vector<double> &values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

/// \brief The same of a copy.
inline double median(std::vector<double> &&values) {
    return median(values);
}

}  // namespace rlx::core
