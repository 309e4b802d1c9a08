// CardArt.cpp: the elements printed cards are made of: photo, fields, zone, codes, security ground.
#include "sim/CardArt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rlx420.h"
#include "sim/CardDesigns.h"

namespace rlx::sim::art {

namespace {
constexpr double kPxPerPt = 600.0 / 72.0;
/// DejaVu Sans's capitals stand this share of the type size.
constexpr double kCapShare = 0.73;
/// OCR-B size 1: capitals 2.42 mm tall, the zone's characters on a 2.54 mm pitch.
constexpr double kZoneCapMm = 2.42;

int capHeight(double sizePt) {
    return static_cast<int>(std::lround(sizePt * kPxPerPt * kCapShare));
}
}  // namespace

DesignFaces drawFaces(Design design, const CardContent &content, void (*front)(Print &, Canvas &),
                      void (*back)(Print &, Canvas &)) {
    Print print{{}, content};
    const auto [w, h] = designSize(design);
    DesignFaces faces{Canvas(w, h, kPaper), Canvas(w, h, kPaper)};
    front(print, faces.front);
    back(print, faces.back);
    return faces;
}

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

void text(Print &print, Canvas &face, Font font, double sizePt, int x, int y, std::string_view line,
          Bgr ink) {
    print.type.draw(face, font, sizePt, x, y + capHeight(sizePt), line, ink);
}

int field(Print &print, Canvas &face, int x, int y, std::string_view label,
          std::string_view value) {
    text(print, face, Font::Sans, kLabelPt, x, y, label, kLabelInk);
    const int valueTop = y + capHeight(kLabelPt) + 18;
    text(print, face, Font::SansBold, kValuePt, x, valueTop, value, kInk);
    return valueTop + capHeight(kValuePt) + 40;
}

void zone(Print &print, Canvas &face, const std::vector<std::string> &lines, double leftMm,
          double pitchMm, double bottomMm, double lineMm) {
    const auto px = [](double mm) { return mm * 600 / RLX420_MM_PER_INCH; };
    const double capPx = px(kZoneCapMm);
    const double pitchPx = px(pitchMm);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double centreMm = bottomMm + lineMm * static_cast<double>(lines.size() - 1 - i);
        const double centrePx = face.height() - px(centreMm);
        const int baseline = static_cast<int>(std::lround(centrePx + capPx / 2));
        print.type.drawPitched(face, Font::OcrB, capPx, px(leftMm), baseline, pitchPx, lines[i],
                               kInk);
    }
}

std::array<int, 2> code(Print &print, Canvas &face, std::size_t index, int x, int y,
                        const CodeLook &look) {
    const PrintedCode &printed = print.content.print.codes.at(index);
    return printCode(face, printed.format, printed.payload, x, y, look);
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

void signature(Canvas &face, int x0, int x1, int y, Bgr ink) {
    for (int x = x0; x < x1; x += 3) {
        const int dy =
            static_cast<int>(std::lround(22 * std::sin(x / 37.0) + 9 * std::sin(x / 11.0)));
        face.fillRect(x, y + dy, x + 5, y + dy + 6, ink);
    }
}

namespace {
std::string dateText(int first, int second, int year, char separator) {
    char out[16];
    std::snprintf(out, sizeof out, "%02d%c%02d%c%04d", first % 100, separator, second % 100,
                  separator, year % 10000);
    return out;
}
}  // namespace

std::string dotted(const Date &date) {
    return dateText(date.day, date.month, date.year, '.');
}

std::string slashed(const Date &date) {
    return dateText(date.month, date.day, date.year, '/');
}

}  // namespace rlx::sim::art
