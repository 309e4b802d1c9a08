// Glyphs.h: the OCR-B characters of a machine-readable zone, drawn through FreeType at the
// size a zone was printed, as the recogniser's templates.
#pragma once

#include <string_view>
#include <vector>

namespace rlx::reading {

/// \brief The characters a zone may hold.
inline constexpr std::string_view kZoneCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";

/// \brief One character drawn: its ink from 0 (none) to 1, rows top first.
struct Glyph {
    char character = 0;
    int width = 0;
    int height = 0;
    int baseline = 0;  ///< the row just below the baseline, from the bitmap's top
    int left = 0;      ///< the bitmap's left edge from the pen position
    std::vector<float> ink;
};

/// \brief Every zone character drawn with a capital's height of \p capHeightPx pixels and its
/// width scaled by \p widthScale; empty when the OCR-B font cannot be loaded (diagnosed once).
std::vector<Glyph> zoneGlyphs(double capHeightPx, double widthScale = 1.0);

/// \brief The advance of one character at that size, in pixels (0 without the font).
double zoneAdvance(double capHeightPx);

}  // namespace rlx::reading
