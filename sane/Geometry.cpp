// Geometry.cpp: millimetres to pixel windows, and the scan request that covers a window.
#include "sane/Geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rlx::sane {

namespace {
/// [first, last) in pixels of \p limit, from two edges in millimetres.
std::pair<int, int> span(double a, double b, int dpi, int limit) {
    auto toPixels = [&](double mm) {
        const long pixels = std::lround(mm * dpi / RLX420_MM_PER_INCH);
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

FrameGeometry expectedGeometry(const ScanSettings &settings) {
    if (settings.card == RLX420_CARD_FRAME) return frameGeometry(settings);
    // An ID-1 card goes in short side first; turned upright, its long side is across.
    const double widthMm =
        settings.card == RLX420_CARD_UPRIGHT ? RLX420_ID1_LONG_MM : RLX420_ID1_SHORT_MM;
    const auto width = static_cast<int>(std::lround(widthMm * settings.dpi / RLX420_MM_PER_INCH));
    // Rows y0 = 0 .. y1 = -1: lines() answers -1, "not known yet", as SANE allows.
    return {settings.dpi, settings.mode == ColourMode::Colour ? 3 : 1, 0, width, 0, -1};
}

RLX420ScanRequest scanRequest(const ScanSettings &settings) {
    RLX420ScanRequest request{};
    request.size = sizeof request;
    request.colour = settings.mode == ColourMode::Colour ? 1 : 0;
    request.dpi = settings.dpi;
    request.card = settings.card;
    // The card leaves once its rows are in, and also when the scan fails or is cancelled.
    request.then = RLX420_THEN_EJECT;
    // A window that ends above the frame's foot needs only the lines down to its last row, so
    // the card leaves sooner; card forms other than the raw frame need the whole frame.
    const int lines = frameGeometry(settings).sourceLines();
    request.lines = settings.card == RLX420_CARD_FRAME && lines < kCardLines ? lines : 0;
    return request;
}

}  // namespace rlx::sane
