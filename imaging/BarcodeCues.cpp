// BarcodeCues.cpp: the barcodes of a card's face read with zxing-cpp, for the card's way up.
#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <exception>

#include "imaging/PrintCues.h"

namespace rlx::imaging {

BarcodeVotes readBarcodes(const GrayFace &face) {
    BarcodeVotes votes;
    const ZXing::ImageView image(face.pixels.data(), face.width, face.height,
                                 ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    // One symbol is enough for the way up, taken from the first line that decodes: zxing-cpp
    // 1.4 asserts (and so aborts the host) when it merges a linear symbol's lines across its
    // passes over some faces, and only then.
    hints.setMinLineCount(1);
    hints.setMaxNumberOfSymbols(1);
    // Codes print along the face's length, as it is sampled: its other way is looked at only
    // when that finds none (turning the image takes zxing-cpp as much memory again).
    hints.setTryRotate(false);
    ZXing::Results results;
    try {
        results = ZXing::ReadBarcodes(image, hints);
        if (results.empty()) results = ZXing::ReadBarcodes(image, hints.setTryRotate(true));
    } catch (const std::exception &) {
        // zxing-cpp 1.4 can throw on odd print (a symbol cut by the card's edge): a face
        // whose code cannot be read says nothing of the card's way up.
        return votes;
    }
    for (const ZXing::Result &result : results) {
        if (!result.isValid()) continue;
        const auto &position = result.position();
        const double dx = position.topRight().x - position.topLeft().x;
        const double dy = position.topRight().y - position.topLeft().y;
        // Read left to right when upright; a symbol read downwards has its top at the right.
        int turns = 0;
        if (std::abs(dx) >= std::abs(dy))
            turns = dx > 0 ? 0 : 2;
        else
            turns = dy > 0 ? 3 : 1;
        votes.turns[turns] += 1;
        ++votes.symbols;
        if (result.format() == ZXing::BarcodeFormat::PDF417) votes.stacked = true;
    }
    return votes;
}

}  // namespace rlx::imaging
