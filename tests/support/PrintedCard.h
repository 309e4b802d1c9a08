// PrintedCard.h: fixture cards printed as real cards are: FreeType text in DejaVu Sans, a
// machine-readable zone in OCR-B at ten characters an inch, barcodes from zxing-cpp's writer.
#pragma once

#include <string>

#include "support/CardFixture.h"

namespace rlx::test {

/// What a printed fixture card carries, and so which cue should turn it.
enum class PrintedKind {
    MixedText,     ///< both faces: lines of mixed-case words, flush left; nothing else
    IdentityZone,  ///< front: text; back: a TD1 zone (3 x 30) and a Code 128; no stripe band
    FrenchZone,    ///< front: text and a 2 x 36 zone at its bottom; back: a few words
    Licence,       ///< front: text; back: a PDF417 and a little text
    TransitQr,     ///< portrait; front: a title; back: a QR code and a line of capitals
    CapitalsOnly,  ///< landscape; both faces: field labels and values in capitals, flush left
};

/// The card (ID-1, landscape unless the kind is portrait) at \p dpi, RGB or gray.
CardDesign drawPrintedCard(PrintedKind kind, int dpi, int bytesPerPixel);

}  // namespace rlx::test
