// BarcodeCuesWin.cpp: no barcode reader in the Windows build, which has no zxing-cpp (Debian has
// none for MinGW): a face's way up is told by its stripe, zone and text alone.
#include "imaging/PrintCues.h"

namespace rlx::imaging {

BarcodeVotes readBarcodes(const GrayFace &) {
    return {};
}

}  // namespace rlx::imaging
