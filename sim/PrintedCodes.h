// PrintedCodes.h: bar codes printed on the virtual unit's cards, encoded by zxing-cpp's writer.
#pragma once

#include <array>
#include <string_view>

#include "sim/Canvas.h"

namespace rlx::sim {

/// The symbologies the cards carry; their names are zxing-cpp's ("Code128", "PDF417", "QRCode").
enum class CodeFormat { Code128, Pdf417, QrCode };
std::string_view codeFormatName(CodeFormat format);

/// \brief How a code is printed: the width of its narrowest module, and for a linear code the
/// height of its bars, in pixels at 600 dpi. The matrix codes print square modules (PDF417 its
/// rows as tall as the writer makes them, four modules).
struct CodeLook {
    int modulePx = 6;
    int barHeightPx = 0;
    Bgr ink{40, 30, 30};
    Bgr paper{196, 196, 196};
};

/// \brief Prints \p payload (bytes, taken one a character) as \p format with its top-left corner
/// at (x, y), on a quiet zone of the paper colour as wide as the symbology asks; returns the
/// size of what was printed, quiet zone included. Nothing is printed (and {0, 0} returned) when
/// the writer cannot encode it, which is logged.
std::array<int, 2> printCode(Canvas &face, CodeFormat format, std::string_view payload, int x,
                             int y, const CodeLook &look);
/// \brief The size printCode takes, without printing.
std::array<int, 2> codeSize(CodeFormat format, std::string_view payload, const CodeLook &look);

}  // namespace rlx::sim
