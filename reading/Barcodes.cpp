// Barcodes.cpp: the bar codes on a card face, found and decoded with zxing-cpp.
//
// zxing-cpp 1.4 asserts (and so aborts the whole host: Debian builds it with assertions on)
// when, looking for several symbols at once, it meets the same linear symbol twice (two copies
// of a gift card's EAN-13, one of them upside down). Linear symbols are therefore looked for
// one at a time, each taken from the first line that decodes, and painted out before the next
// is looked for: a search that never merges lines never reaches that assertion. The matrix
// symbols, whose readers never merge lines, are found all in one pass.
#include "reading/Barcodes.h"

#include <algorithm>
#include <cmath>

// zxing-cpp 1.4 hands out text as UTF-8 only when asked to.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace rlx::reading {

namespace {

/// Gray a row of bars may differ from the line it was read on, on average, and still be the
/// same symbol: a bar's edge or print noise, not the quiet zone or text around it.
constexpr double kSameBarsDifference = 48;
/// Margin painted around a symbol's bars, as a share of its length (its quiet zone's edge).
constexpr double kMarginShare = 0.04;

ZXing::DecodeHints hintsFor(ZXing::BarcodeFormats formats, int maxSymbols, bool turn) {
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryHarder(true);
    hints.setTryRotate(turn);
    // A card's face is small and sharp: scaling it down loses the finest modules.
    hints.setTryDownscale(false);
    hints.setMaxNumberOfSymbols(static_cast<std::uint8_t>(std::clamp(maxSymbols, 1, 255)));
    return hints;
}

ZXing::Results read(const ZXing::ImageView &view, ZXing::DecodeHints hints, bool turnOnlyWhenNone) {
    if (!turnOnlyWhenNone) return ZXing::ReadBarcodes(view, hints.setTryRotate(true));
    ZXing::Results results = ZXing::ReadBarcodes(view, hints.setTryRotate(false));
    if (results.empty()) results = ZXing::ReadBarcodes(view, hints.setTryRotate(true));
    return results;
}

Barcode barcodeOf(const ZXing::Result &result) {
    const auto &bytes = result.bytes();
    Barcode barcode{ZXing::ToString(result.format()),
                    result.text(),
                    std::string(bytes.begin(), bytes.end()),
                    {}};
    const auto &p = result.position();
    const ZXing::PointI corners[4] = {p.topLeft(), p.topRight(), p.bottomRight(), p.bottomLeft()};
    for (int i = 0; i < 4; ++i) barcode.corners[i] = {double(corners[i].x), double(corners[i].y)};
    return barcode;
}

/// Paints out the linear symbol read along the line from \p from to \p to: the rows of bars on
/// both sides of the line that look like it, and a margin. False when there is no line to go by.
bool paintOut(std::vector<std::uint8_t> &gray, int width, int height, FacePoint from,
              FacePoint to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    if (!(length >= 4)) return false;
    const double ux = dx / length, uy = dy / length;  // along the symbol
    const double nx = -uy, ny = ux;                   // across its bars
    auto sample = [&](double t, double k) -> int {
        const long x = std::lround(from.x + t * ux + k * nx);
        const long y = std::lround(from.y + t * uy + k * ny);
        if (x < 0 || y < 0 || x >= width || y >= height) return -1;
        return gray[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
    };
    const int steps = static_cast<int>(length);
    std::vector<int> line(static_cast<std::size_t>(steps) + 1);
    for (int s = 0; s <= steps; ++s) line[static_cast<std::size_t>(s)] = sample(s, 0);
    auto sameBars = [&](int k) {
        double sum = 0;
        for (int s = 0; s <= steps; ++s) {
            const int g = sample(s, k);
            if (g < 0) return false;
            sum += std::abs(g - line[static_cast<std::size_t>(s)]);
        }
        return sum / (steps + 1) <= kSameBarsDifference;
    };
    const int reach = width + height;
    int low = 0, high = 0;
    while (low > -reach && sameBars(low - 1)) --low;
    while (high < reach && sameBars(high + 1)) ++high;
    const double margin = std::max(2.0, kMarginShare * length);
    const double t0 = -margin, t1 = length + margin, k0 = low - margin, k1 = high + margin;
    // The painted band's bounding box, then each pixel of it tested in the band's own axes.
    double minX = width, minY = height, maxX = -1, maxY = -1;
    for (double t : {t0, t1})
        for (double k : {k0, k1}) {
            const double x = from.x + t * ux + k * nx, y = from.y + t * uy + k * ny;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(maxX)));
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(maxY)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double rx = x - from.x, ry = y - from.y;
            const double t = rx * ux + ry * uy, k = rx * nx + ry * ny;
            if (t >= t0 && t <= t1 && k >= k0 && k <= k1)
                gray[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] = 255;
        }
    return true;
}

void add(std::vector<Barcode> &found, Barcode barcode) {
    for (const Barcode &other : found)
        if (other.format == barcode.format && other.bytes == barcode.bytes) return;
    found.push_back(std::move(barcode));
}

}  // namespace

std::vector<Barcode> readBarcodes(const std::uint8_t *gray, int width, int height,
                                  const BarcodeSearch &search) {
    std::vector<Barcode> found;
    if (gray == nullptr || width <= 0 || height <= 0 || search.maxSymbols <= 0) return found;
    try {
        const ZXing::ImageView view(gray, width, height, ZXing::ImageFormat::Lum);
        for (const ZXing::Result &result :
             read(view, hintsFor(ZXing::BarcodeFormat::MatrixCodes, search.maxSymbols, true),
                  search.turnOnlyWhenNone))
            if (result.isValid() && static_cast<int>(found.size()) < search.maxSymbols)
                add(found, barcodeOf(result));

        ZXing::DecodeHints linear = hintsFor(ZXing::BarcodeFormat::LinearCodes, 1, true);
        linear.setMinLineCount(1);
        std::vector<std::uint8_t> left;  // the face with the symbols found so far painted out
        int looks = 0;
        while (static_cast<int>(found.size()) < search.maxSymbols && looks++ < search.maxSymbols) {
            const ZXing::ImageView image =
                left.empty()
                    ? view
                    : ZXing::ImageView(left.data(), width, height, ZXing::ImageFormat::Lum);
            const ZXing::Results results = read(image, linear, search.turnOnlyWhenNone);
            if (results.empty() || !results.front().isValid()) break;
            Barcode barcode = barcodeOf(results.front());
            const FacePoint from = barcode.corners[0], to = barcode.corners[1];
            add(found, std::move(barcode));
            if (static_cast<int>(found.size()) >= search.maxSymbols) break;
            if (left.empty())
                left.assign(gray, gray + static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height));
            if (!paintOut(left, width, height, from, to)) break;
        }
    } catch (...) {
        // zxing-cpp can throw on odd print (a symbol cut by the card's edge): the face keeps
        // the codes read before, and the caller goes on.
    }
    return found;
}

}  // namespace rlx::reading
