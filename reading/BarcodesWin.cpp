// BarcodesWin.cpp: no bar code reader in the Windows build, which has no zxing-cpp (Debian has
// none for MinGW): a card's data there comes from its zone and its stripe alone.
#include "reading/Barcodes.h"

namespace rlx::reading {

std::vector<Barcode> readBarcodes(const GrayFace &) {
    return {};
}

}  // namespace rlx::reading
