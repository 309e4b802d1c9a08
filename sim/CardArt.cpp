// CardArt.cpp: the elements printed cards are made of: photo, fields, barcode, security ground.
#include "sim/CardArt.h"

#include <algorithm>

#include "sim/CardDesigns.h"

namespace rlx::sim::art {

// Positions and sizes are fractions of the box, so the portrait scales with it. The parts are
// painted back to front, each covering what lies beneath, so their order matters.
void photo(Canvas &face, int x0, int y0, int x1, int y1) {
    const int w = x1 - x0, h = y1 - y0;
    const int cx = x0 + w / 2;
    face.fillRect(x0, y0, x1, y1, {186, 176, 166});
    // Shoulders and jacket, cut off by the photo's lower edge.
    face.fillEllipse(cx, y1 + h / 10, w * 45 / 100, h * 30 / 100, {82, 56, 44}, y0, y1);
    face.fillTriangle(cx - w / 10, y0 + h * 72 / 100, cx + w / 10, y0 + h * 72 / 100, cx, y1,
                      {190, 190, 188});
    // Neck, head, hair.
    face.fillRect(cx - w / 11, y0 + h * 55 / 100, cx + w / 11, y0 + h * 76 / 100, {112, 140, 178});
    face.fillEllipse(cx, y0 + h * 30 / 100, w * 31 / 100, h * 24 / 100, {48, 58, 76},
                     y0 + h * 4 / 100, y0 + h * 36 / 100);
    // The face covers the middle of the hair drawn before it, leaving hair at the sides; the next
    // ellipse lays the fringe over the forehead.
    face.fillEllipse(cx, y0 + h * 40 / 100, w * 26 / 100, h * 26 / 100, {124, 152, 192});
    face.fillEllipse(cx, y0 + h * 22 / 100, w * 27 / 100, h * 12 / 100, {48, 58, 76}, y0,
                     y0 + h * 25 / 100);
    // Ears, eyes with brows, nose, mouth.
    face.fillEllipse(cx - w * 26 / 100, y0 + h * 40 / 100, w / 28, h / 18, {116, 142, 182});
    face.fillEllipse(cx + w * 26 / 100, y0 + h * 40 / 100, w / 28, h / 18, {116, 142, 182});
    for (const int side : {-1, 1}) {
        const int ex = cx + side * w * 10 / 100, ey = y0 + h * 37 / 100;
        face.fillEllipse(ex, ey, w / 22, h / 60, {196, 196, 196});
        face.fillEllipse(ex, ey, w / 60, h / 60, {70, 50, 40});
        face.fillRect(ex - w / 18, ey - h / 28, ex + w / 18, ey - h / 28 + h / 90, {48, 58, 76});
    }
    face.fillTriangle(cx, y0 + h * 40 / 100, cx - w / 30, y0 + h * 48 / 100, cx + w / 30,
                      y0 + h * 48 / 100, {104, 128, 166});
    face.fillEllipse(cx, y0 + h * 54 / 100, w / 12, h / 70, {84, 84, 160});
    // Drawn last so that no part of the portrait covers the frame.
    face.frameRect(x0, y0, x1, y1, 4, kInk);
}

int field(Canvas &face, int x, int y, std::string_view label, std::string_view value) {
    face.text(x, y, kLabelScale, label, kLabelInk);
    // Eight dot rows are the seven of a letter plus one of space. From y = 100 the value starts at
    // 138 and the returned row is 200, ready as the y of the next field.
    const int valueRow = y + 8 * kLabelScale + 6;
    face.text(x, valueRow, kValueScale, value, kInk);
    return valueRow + 8 * kValueScale + 14;
}

void barcode(Canvas &face, int x, int y, int height, int maxWidth, std::string_view digits) {
    const int end = x + maxWidth;
    // Guard bars, then one bar and one gap a digit, their widths from the digit.
    face.fillRect(x, y, x + 4, y + height, kInk);
    x += 10;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A character that is not a digit is drawn as a 5.
        const int digit = digits[i] >= '0' && digits[i] <= '9' ? digits[i] - '0' : 5;
        // The remainder by 4 sets the bar and the quotient the gap, so each digit has its own
        // pair: 7 gives a bar of 12 and a gap of 7.
        const int bar = 3 + digit % 4 * 3, gap = 4 + (digit / 4) * 3;
        // Keeps 14 pixels free for the closing guard bar; digits that no longer fit are dropped.
        if (x + bar + gap + 14 > end) break;
        face.fillRect(x, y, x + bar, y + height, kInk);
        x += bar + gap;
    }
    face.fillRect(x, y, x + 4, y + height, kInk);
}

void securityGround(Canvas &face, Bgr top, Bgr bottom, Bgr wave) {
    // The gradient repaints the whole canvas, so it must come before the waves and before anything
    // else on the face.
    face.verticalGradient(top, bottom);
    const int step = 150;
    // Period and phase vary with n so that neighbouring waves do not run parallel; the periods
    // cycle through 90, 97, 104, 111 and 118.
    for (int cx = step / 2, n = 0; cx < face.width(); cx += step, ++n)
        face.waveLine(cx, 40, 90.0 + 7 * (n % 5), 0.7 * n, 3, wave);
}

void stripeBand(Canvas &back) {
    back.fillRect(0, kStripeBandTop, back.width(), kStripeBandBottom, kStripeBand);
}

}  // namespace rlx::sim::art
