// Barcodes.h: the bar codes on a card face, found and decoded with zxing-cpp: the one reader of
// them, for the card's data and for its way up alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rlx::reading {

/// \brief A point of a face, in its pixels.
struct FacePoint {
    double x = 0;
    double y = 0;
};

/// \brief One symbol decoded.
struct Barcode {
    std::string format;  ///< zxing-cpp's name: "PDF417", "QRCode", "DataMatrix", "Code128", ...
    std::string text;    ///< the payload as text (UTF-8)
    std::string bytes;   ///< the payload's bytes as the symbol holds them
    /// Where it lies: the symbol's top-left and top-right corners as it reads (for a linear
    /// symbol, the ends of the line it was read on), then its bottom-right and bottom-left.
    FacePoint corners[4];
};

/// \brief How far to look.
struct BarcodeSearch {
    int maxSymbols = 16;
    /// Look at the face's other way only when it shows none as it lies (turning the face takes
    /// zxing-cpp as much memory again).
    bool turnOnlyWhenNone = false;
};

/// \brief The symbols on a gray face (\p width x \p height bytes, rows top first) in any
/// orientation, of the formats a card carries: the two-dimensional ones and the linear ones,
/// each symbol once. Never aborts nor throws: a face that trips the decoder loses its codes.
std::vector<Barcode> readBarcodes(const std::uint8_t *gray, int width, int height,
                                  const BarcodeSearch &search = {});

}  // namespace rlx::reading
