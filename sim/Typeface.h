// Typeface.h: the virtual unit's cards print their text in real fonts, rendered through FreeType.
#pragma once

#include <memory>
#include <string_view>

#include "sim/Canvas.h"

namespace rlx::sim {

/// The fonts a card is printed with: a sans for its text (DejaVu Sans, Debian's
/// fonts-dejavu-core) and OCR-B for its machine-readable zone (fonts-ocr-b).
enum class Font { Sans, SansBold, OcrB };

/// \brief True when every font a card is printed with is installed. When one is missing, the
/// first use logs an error that names its file and its Debian package, and text in that font is
/// left out of the cards (no stand-in is drawn for it).
bool fontsInstalled();

/// \brief Sets text on a canvas, anti-aliased. One is made for each drawing: FreeType's objects
/// serve one thread at a time, and the font files themselves are read once per process.
class Typesetter {
public:
    Typesetter();
    ~Typesetter();
    Typesetter(const Typesetter &) = delete;
    Typesetter &operator=(const Typesetter &) = delete;

    /// \brief UTF-8 \p text from pen position \p x on the baseline \p baseline, \p sizePt points
    /// tall at the unit's 600 dpi; returns the pen position after it.
    int draw(Canvas &face, Font font, double sizePt, int x, int baseline, std::string_view text,
             Bgr ink);
    /// \brief The advance \p text takes.
    int width(Font font, double sizePt, std::string_view text);
    /// \brief Characters at a fixed pitch, each centred in its cell of \p pitchPx from \p x, at
    /// the size whose capitals are \p capHeightPx tall (as a machine-readable zone prints).
    void drawPitched(Canvas &face, Font font, double capHeightPx, double x, int baseline,
                     double pitchPx, std::string_view text, Bgr ink);

private:
    struct Faces;
    std::unique_ptr<Faces> faces_;
};

}  // namespace rlx::sim
