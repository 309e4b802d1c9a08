// PrintedCodes.cpp: a code's modules from zxing-cpp's writer, scaled to the card's print.
#include "sim/PrintedCodes.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/Log.h"

namespace rlx::sim {

namespace {
ZXing::BarcodeFormat zxingFormat(CodeFormat format) {
    switch (format) {
        case CodeFormat::Code128:
            return ZXing::BarcodeFormat::Code128;
        case CodeFormat::Pdf417:
            return ZXing::BarcodeFormat::PDF417;
        case CodeFormat::QrCode:
            break;
    }
    return ZXing::BarcodeFormat::QRCode;
}

/// Quiet zone in modules on each side: what each symbology's standard asks at the least.
int quietModules(CodeFormat format) {
    switch (format) {
        case CodeFormat::Code128:
            return 10;
        case CodeFormat::Pdf417:
            return 2;
        case CodeFormat::QrCode:
            break;
    }
    return 4;
}

/// The writer's modules, one pixel each; nullopt when it cannot encode the payload.
std::optional<ZXing::BitMatrix> modules(CodeFormat format, std::string_view payload) {
    // Each byte is the Latin-1 character of its value, so the reader's bytes are the payload's.
    const std::wstring text(payload.begin(), payload.end());
    try {
        return ZXing::MultiFormatWriter(zxingFormat(format))
            .setMargin(0)
            .setEncoding(ZXing::CharacterSet::ISO8859_1)
            .encode(text, 0, 0);
    } catch (const std::exception &e) {
        log::error(log::Category::Sim, "the %.*s writer cannot encode a card's code: %s",
                   static_cast<int>(codeFormatName(format).size()), codeFormatName(format).data(),
                   e.what());
        return std::nullopt;
    }
}

std::array<int, 2> sizeOf(CodeFormat format, const ZXing::BitMatrix &matrix, const CodeLook &look) {
    const int quiet = quietModules(format) * look.modulePx;
    const int height =
        format == CodeFormat::Code128 ? look.barHeightPx : matrix.height() * look.modulePx;
    return {matrix.width() * look.modulePx + 2 * quiet, height + 2 * quiet};
}
}  // namespace

std::array<int, 2> codeSize(CodeFormat format, std::string_view payload, const CodeLook &look) {
    const auto matrix = modules(format, payload);
    return matrix ? sizeOf(format, *matrix, look) : std::array<int, 2>{0, 0};
}

std::array<int, 2> printCode(Canvas &face, CodeFormat format, std::string_view payload, int x,
                             int y, const CodeLook &look) {
    const auto matrix = modules(format, payload);
    if (!matrix) return {0, 0};
    const auto size = sizeOf(format, *matrix, look);
    face.fillRect(x, y, x + size[0], y + size[1], look.paper);
    const int quiet = quietModules(format) * look.modulePx;
    const bool linear = format == CodeFormat::Code128;
    const int m = look.modulePx;
    for (int row = 0; row < matrix->height(); ++row) {
        const int top = y + quiet + (linear ? 0 : row * m);
        const int bottom = linear ? top + look.barHeightPx : top + m;
        // Runs of dark modules as one rectangle each.
        for (int col = 0; col < matrix->width();) {
            if (!matrix->get(col, row)) {
                ++col;
                continue;
            }
            int end = col;
            while (end < matrix->width() && matrix->get(end, row)) ++end;
            face.fillRect(x + quiet + col * m, top, x + quiet + end * m, bottom, look.ink);
            col = end;
        }
    }
    return size;
}

}  // namespace rlx::sim
