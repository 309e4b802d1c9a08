// BarcodeCues.cpp: the barcodes of a card's face, for the card's way up.
#include <cmath>

#include "imaging/PrintCues.h"
#include "reading/Barcodes.h"

namespace rlx::imaging {

BarcodeVotes barcodeVotes(const SampledFace &face) {
    BarcodeVotes votes;
    // One symbol is enough for the way up. Codes print along the face's length, as it is
    // sampled: its other way is looked at only when that finds none.
    const reading::BarcodeSearch search{1, true};
    for (const reading::Barcode &barcode :
         reading::readBarcodes(face.pixels.data(), face.width, face.height, search)) {
        const double dx = barcode.corners[1].x - barcode.corners[0].x;
        const double dy = barcode.corners[1].y - barcode.corners[0].y;
        // Read left to right when upright; a symbol read downwards has its top at the right.
        int turns = 0;
        if (std::abs(dx) >= std::abs(dy))
            turns = dx > 0 ? 0 : 2;
        else
            turns = dy > 0 ? 3 : 1;
        votes.turns[turns] += 1;
        ++votes.symbols;
        if (barcode.format == "PDF417") votes.stacked = true;
    }
    return votes;
}

}  // namespace rlx::imaging
