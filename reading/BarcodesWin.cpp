// BarcodesWin.cpp: no bar code reader in the Windows build, which has no zxing-cpp (Debian has
// none for MinGW): a card's data there comes from its zone and its stripe alone, and its way up
// from its stripe, zone and text.
#include "reading/Barcodes.h"

namespace rlx::reading {

std::vector<Barcode> readBarcodes(const std::uint8_t *, int, int, const BarcodeSearch &) {
    return {};
}

}  // namespace rlx::reading
