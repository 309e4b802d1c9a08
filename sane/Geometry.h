// Geometry.h: what a scan delivers: the chosen settings turned into a frame's pixel window.
#pragma once

#include "rlx420.h"
#include "sane/Unit.h"

namespace rlx::sane {

/// The card as the unit scans it at 600 dpi: pixels across, lines along its travel.
inline constexpr int kCardPixels = RLX420_SIDE_PIXELS;
inline constexpr int kCardLines = RLX420_CARD_LINES;
inline constexpr int kNativeDpi = 600;
inline constexpr double kMmPerInch = 25.4;
inline constexpr double kCardWidthMm = kCardPixels * kMmPerInch / kNativeDpi;
inline constexpr double kCardLengthMm = kCardLines * kMmPerInch / kNativeDpi;

enum class Source { Front, Back, Duplex };

struct ScanSettings {
    ColourMode mode = ColourMode::Colour;
    int dpi = kNativeDpi;  ///< 600 or 300
    Source source = Source::Duplex;
    double leftMm = 0, topMm = 0, rightMm = kCardWidthMm, bottomMm = kCardLengthMm;
};

/// \brief A frame's window on the card in output pixels: columns [x0, x1), rows [y0, y1).
struct FrameGeometry {
    int dpi;
    int bytesPerPixel;
    int x0, x1, y0, y1;

    int pixels() const { return x1 - x0; }
    int lines() const { return y1 - y0; }
    int bytesPerLine() const { return pixels() * bytesPerPixel; }
    long long frameBytes() const { return static_cast<long long>(bytesPerLine()) * lines(); }
    /// 600-dpi lines to read from the unit before the window's last row is complete.
    int sourceLines() const { return y1 * (kNativeDpi / dpi); }
};

/// \brief The window of \p settings, clipped to the card, at least one pixel each way; corners
/// given in either order.
FrameGeometry frameGeometry(const ScanSettings &settings);

}  // namespace rlx::sane
