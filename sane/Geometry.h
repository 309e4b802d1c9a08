// Geometry.h: what a scan delivers: the chosen settings turned into a frame's pixel window.
#pragma once

#include "rlx420.h"

namespace rlx::sane {

/// The frame as the unit scans it at 600 dpi: pixels across, lines along the card's travel.
inline constexpr int kCardPixels = RLX420_SIDE_PIXELS;
inline constexpr int kCardLines = RLX420_CARD_LINES;
inline constexpr int kNativeDpi = 600;
inline constexpr int kHalfDpi = 300;
inline constexpr double kCardWidthMm = kCardPixels * RLX420_MM_PER_INCH / kNativeDpi;
inline constexpr double kCardLengthMm = kCardLines * RLX420_MM_PER_INCH / kNativeDpi;

enum class ColourMode { Colour, Gray };
enum class Source { Front, Back, Duplex };

struct ScanSettings {
    ColourMode mode = ColourMode::Colour;
    int dpi = kNativeDpi;  ///< 600 or 300
    Source source = Source::Duplex;
    /// What the library makes of the frame (RLX420_CARD_*); the window applies to the raw
    /// frame, whose size is known before the card moves.
    int card = RLX420_CARD_FRAME;
    double leftMm = 0, topMm = 0, rightMm = kCardWidthMm, bottomMm = kCardLengthMm;
};

/// \brief A frame's window in output pixels: columns [x0, x1), rows [y0, y1) of the frame
/// the library delivers at \p dpi.
struct FrameGeometry {
    int dpi;
    int bytesPerPixel;
    int x0, x1, y0, y1;

    int pixels() const { return x1 - x0; }
    int lines() const { return y1 - y0; }
    int bytesPerLine() const { return pixels() * bytesPerPixel; }
    long long frameBytes() const { return static_cast<long long>(bytesPerLine()) * lines(); }
    /// The 600 dpi lines the unit must scan before the window's last row is complete
    /// (the library's 300 dpi row r is line 2r).
    int sourceLines() const { return y1 * (kNativeDpi / dpi); }
};

/// \brief The window of \p settings, clipped to the frame, at least one pixel each way;
/// corners given in either order.
FrameGeometry frameGeometry(const ScanSettings &settings);

/// \brief What a scan of \p settings is expected to deliver before the card is seen: the
/// window of a raw frame exactly; for a card form, an ID-1 card's width (across the frame as
/// it travels, or its long side once upright) and no height yet (lines() is -1).
FrameGeometry expectedGeometry(const ScanSettings &settings);

/// \brief The library's scan request for \p settings: the mode, resolution and card form
/// chosen, and only the lines the window needs.
RLX420ScanRequest scanRequest(const ScanSettings &settings);

}  // namespace rlx::sane
