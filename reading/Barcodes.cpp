// Barcodes.cpp: the bar codes on a card face, found and decoded with zxing-cpp.
#include "reading/Barcodes.h"

// zxing-cpp 1.4 hands out text as UTF-8 only when asked to.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace rlx::reading {

std::vector<Barcode> readBarcodes(const GrayFace &face) {
    std::vector<Barcode> found;
    if (face.width() <= 0 || face.height() <= 0) return found;
    const ZXing::ImageView view(face.gray().data(), face.width(), face.height(),
                                ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Any);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // A card's face is small and sharp: scaling it down loses the finest modules.
    hints.setTryDownscale(false);
    hints.setMaxNumberOfSymbols(16);
    try {
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid()) continue;
            const auto &bytes = result.bytes();
            Barcode barcode{ZXing::ToString(result.format()), result.text(),
                            std::string(bytes.begin(), bytes.end())};
            bool repeated = false;
            for (const Barcode &other : found)
                repeated =
                    repeated || (other.format == barcode.format && other.bytes == barcode.bytes);
            if (!repeated) found.push_back(std::move(barcode));
        }
    } catch (...) {
        // A decoder fault costs this face its codes, never the caller.
    }
    return found;
}

}  // namespace rlx::reading
