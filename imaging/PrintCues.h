// PrintCues.h: which way up a face reads, from what is printed on it: its text, its
// machine-readable zone and its barcodes.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/CardGeometry.h"

namespace rlx::imaging {

/// \brief One face, straightened as it lies in its frame (or a quarter turned from that), in
/// gray at about 225 dpi: enough for text of a few points and a PDF417's 0.25 mm modules, and
/// small enough that the face and zxing-cpp's own copies of it stay within two frames of a
/// 300 dpi gray scan.
struct SampledFace {
    int width = 0;
    int height = 0;
    double pxPerMm = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

/// \brief Samples the card of width x height frame pixels that \p placement puts in \p face
/// into \p out (its buffer reused), \p turned a quarter clockwise or as it lies.
void sampleFace(const FaceView &face, const FacePlacement &placement, double width, double height,
                int dpi, bool turned, SampledFace &out);

/// \brief What a face's print says about its way up: clockwise quarter turns (0 to 3) that
/// bring the face, as it lies in its frame, to its reading orientation, each with the weight
/// of its evidence (0 when the cue saw nothing). Turns are of the face as sampled.
struct PrintVotes {
    /// The machine-readable zone: 2 or 3 lines of OCR-B at 2.54 mm pitch along a long edge,
    /// which is the face's bottom.
    double mrz[4] = {0, 0, 0, 0};
    int mrzLines = 0;  ///< lines of the zone found (0 without a zone)
    /// Printed text: lines of letters sit on their baseline (ascenders and capitals rise above
    /// the x-height band far more often than descenders fall below it) and start flush left.
    double text[4] = {0, 0, 0, 0};
    /// The axis text lines run along: 0 or 2 when across the frame, 1 or 3 when along it; -1
    /// when no lines were found.
    int textAxis = -1;
    /// A PDF417 seen by its shape, whether or not it can be decoded: rows of codewords between
    /// its start and stop columns, which run its whole height the same in every row. Its start
    /// begins with its widest bar, outermost; its stop has its widest bar innermost, so that both
    /// put it at their left when the symbol reads upright.
    bool stackedSymbol = false;
    double stacked[4] = {0, 0, 0, 0};
};

/// \brief Reads the text and the zone of \p face; \p face's pixels are overwritten (they
/// become its ink mask).
PrintVotes readPrint(SampledFace &face);

/// \brief Where \p face carries a portrait: a block of dense print, off the ground either way, at
/// least 18 x 24 mm and at most 45 mm long, which no line of text or zone makes (their ink leaves
/// most of each few millimetres light) and which an identity document prints on the face that
/// identifies its holder, its front. A smaller block is a card's second image (a ghost of the
/// portrait, which many print on the back), a hologram or a chip's contacts, none of which
/// says which face is the front. Read before readPrint() turns the face into a mask.
/// \return the portrait's middle across the face as sampled (0 left, 1 right), or a negative
/// number when there is none.
double portraitAt(const SampledFace &face);

/// \brief A barcode's way up: the first symbol zxing-cpp decodes on the face reads from its
/// top-left corner to its top-right.
struct BarcodeVotes {
    double turns[4] = {0, 0, 0, 0};
    int symbols = 0;
    bool stacked = false;  ///< a PDF417 among them (a licence prints it on the back)
};

/// \brief The barcodes of \p face (read before readPrint() turns it into a mask).
BarcodeVotes barcodeVotes(const SampledFace &face);

}  // namespace rlx::imaging
