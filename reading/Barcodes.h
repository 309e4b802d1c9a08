// Barcodes.h: the bar codes on a card face, found and decoded with zxing-cpp.
#pragma once

#include <string>
#include <vector>

#include "reading/FaceView.h"

namespace rlx::reading {

/// \brief One symbol decoded.
struct Barcode {
    std::string format;  ///< zxing-cpp's name: "PDF417", "QRCode", "DataMatrix", "Code128", ...
    std::string text;    ///< the payload as text (UTF-8)
    std::string bytes;   ///< the payload's bytes as the symbol holds them
};

/// \brief Every symbol on \p face, in any orientation, of the formats a card carries: the
/// two-dimensional ones and the linear ones.
std::vector<Barcode> readBarcodes(const GrayFace &face);

}  // namespace rlx::reading
