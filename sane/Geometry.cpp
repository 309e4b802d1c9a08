// Geometry.cpp: millimetres to pixel windows.
#include "sane/Geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rlx::sane {

namespace {
/// [first, last) in pixels of \p limit, from two edges in millimetres.
std::pair<int, int> span(double a, double b, int dpi, int limit) {
    auto toPixels = [&](double mm) {
        const long pixels = std::lround(mm * dpi / kMmPerInch);
        return static_cast<int>(std::clamp<long>(pixels, 0, limit));
    };
    int first = toPixels(std::min(a, b));
    int last = toPixels(std::max(a, b));
    if (last == first) {
        if (last < limit)
            ++last;
        else
            --first;
    }
    return {first, last};
}
}  // namespace

FrameGeometry frameGeometry(const ScanSettings &settings) {
    const int dpi = settings.dpi;
    const int scale = kNativeDpi / dpi;
    const auto [x0, x1] = span(settings.leftMm, settings.rightMm, dpi, kCardPixels / scale);
    const auto [y0, y1] = span(settings.topMm, settings.bottomMm, dpi, kCardLines / scale);
    return {dpi, settings.mode == ColourMode::Colour ? 3 : 1, x0, x1, y0, y1};
}

}  // namespace rlx::sane
