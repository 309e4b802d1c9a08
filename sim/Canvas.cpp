// Canvas.cpp: drawing primitives and the 5x7 dot font of the virtual unit's card.
#include "sim/Canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rlx::sim {

namespace {
// One character as seven rows of five dots, top row first.
struct Glyph {
    char code;
    std::array<std::uint8_t, 7> rows;  ///< bit 4 is the leftmost dot
};

// Holds capitals, digits and a few signs, but no lower case. Each binary literal shows its row as
// it will look, since the leftmost digit is the leftmost dot.
constexpr Glyph kFont[] = {
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b11110}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'-', {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000}},
    {'.', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100}},
    {':', {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000}},
    {'/', {0b00000, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b00000}},
    {',', {0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b00100, 0b01000}},
    {'<', {0b00010, 0b00100, 0b01000, 0b10000, 0b01000, 0b00100, 0b00010}},
};
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// A linear search, with nullptr for a character the font lacks; text() relies on that to leave a
// blank.
const Glyph *glyphOf(char c) {
    for (const Glyph &glyph : kFont)
        if (glyph.code == c) return &glyph;
    return nullptr;
}

// Moves from one component to the other as t goes from 0 to 1: from 10 to 20 at 0.5 gives 15. t
// must stay within 0..1, which keeps the result between the two inputs and so within a byte. The
// difference is taken as int, so a falling blend works too.
std::uint8_t blend(std::uint8_t from, std::uint8_t to, double t) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * t));
}
}  // namespace

// The sizes are widened before multiplying so that the product is not formed in int. width_ and
// height_ must stay declared before pixels_, and be set before the fill, because set() checks
// against them.
Canvas::Canvas(int width, int height, Bgr background)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    fillRect(0, 0, width, height, background);
}

// Unlike set(), this does not check the position: the caller must pass x and y inside the canvas.
Bgr Canvas::at(int x, int y) const {
    const std::uint8_t *p = row(y) + 3 * static_cast<std::size_t>(x);
    return {p[0], p[1], p[2]};
}

// Positions outside the canvas are ignored, which lets shapes such as triangles run over the edge
// without clipping themselves.
void Canvas::set(int x, int y, Bgr colour) {
    if (!inside(x, y)) return;
    std::uint8_t *p = pixels_.data() + rowOffset(y) + 3 * static_cast<std::size_t>(x);
    p[0] = colour.b;
    p[1] = colour.g;
    p[2] = colour.r;
}

void Canvas::verticalGradient(Bgr top, Bgr bottom) {
    for (int y = 0; y < height_; ++y) {
        // Dividing by height - 1 makes the last row exactly the bottom colour: five rows get t =
        // 0, 0.25, 0.5, 0.75 and 1. A canvas of one row would divide by zero, so it takes the top
        // colour.
        const double t = height_ > 1 ? static_cast<double>(y) / (height_ - 1) : 0.0;
        fillRect(0, y, width_, y + 1,
                 {blend(top.b, bottom.b, t), blend(top.g, bottom.g, t), blend(top.r, bottom.r, t)});
    }
}

// The far edges are exclusive, so rectangles that share an edge value meet without overlap. After
// clipping, an empty or inverted rectangle runs no loop and draws nothing.
void Canvas::fillRect(int x0, int y0, int x1, int y1, Bgr colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) set(x, y, colour);
}

// The border lies wholly inside the rectangle, growing inwards with thickness. The corners are
// painted twice in the same colour.
void Canvas::frameRect(int x0, int y0, int x1, int y1, int thickness, Bgr colour) {
    fillRect(x0, y0, x1, y0 + thickness, colour);
    fillRect(x0, y1 - thickness, x1, y1, colour);
    fillRect(x0, y0, x0 + thickness, y1, colour);
    fillRect(x1 - thickness, y0, x1, y1, colour);
}

// Draws one horizontal span per row, its half width taken from the ellipse equation. With rx 10
// and ry 5, three rows from the centre dy is 0.6 and half is 8, so the span is 17 pixels. The clip
// rows let a caller draw only a slice of the shape. Both radii must be positive.
void Canvas::fillEllipse(int cx, int cy, int rx, int ry, Bgr colour, int clipY0, int clipY1) {
    for (int y = std::max(cy - ry, clipY0); y <= cy + ry && y < clipY1; ++y) {
        const double dy = static_cast<double>(y - cy) / ry;
        if (dy * dy > 1.0) continue;
        const int half = static_cast<int>(rx * std::sqrt(1.0 - dy * dy));
        fillRect(cx - half, y, cx + half + 1, y + 1, colour);
    }
}

void Canvas::fillTriangle(int x0, int y0, int x1, int y1, int x2, int y2, Bgr colour) {
    // Cross product telling on which side of the line a-b the point p lies; 0 means on the line.
    const auto edge = [](int ax, int ay, int bx, int by, int px, int py) {
        return static_cast<long>(bx - ax) * (py - ay) - static_cast<long>(by - ay) * (px - ax);
    };
    const long area = edge(x0, y0, x1, y1, x2, y2);
    if (area == 0) return;
    for (int y = std::min({y0, y1, y2}); y <= std::max({y0, y1, y2}); ++y) {
        for (int x = std::min({x0, x1, x2}); x <= std::max({x0, x1, x2}); ++x) {
            const long e0 = edge(x0, y0, x1, y1, x, y), e1 = edge(x1, y1, x2, y2, x, y),
                       e2 = edge(x2, y2, x0, y0, x, y);
            // A pixel is inside when it is on the same side of all three edges. The sign of area
            // gives the corner order, so both directions work, and edge pixels count as inside.
            // For (0,0), (4,0), (0,4) the area is 16 and the pixel (1,1) gives 4, 8 and 4.
            if ((area > 0 && e0 >= 0 && e1 >= 0 && e2 >= 0) ||
                (area < 0 && e0 <= 0 && e1 <= 0 && e2 <= 0))
                set(x, y, colour);
        }
    }
}

void Canvas::waveLine(int cx, int amplitude, double period, double phase, int thickness,
                      Bgr colour) {
    for (int y = 0; y < height_; ++y) {
        // y / period is in radians, so a full wave takes about 6.28 * period rows, not period
        // rows.
        const int x = cx + static_cast<int>(std::lround(amplitude * std::sin(y / period + phase)));
        // Adding thickness after the halved offset keeps odd widths exact: thickness 3 covers x -
        // 1 to x + 1.
        fillRect(x - thickness / 2, y, x - thickness / 2 + thickness, y + 1, colour);
    }
}

// x and y are the top left corner of the first letter. A set dot becomes a square of scale pixels,
// and column gx tests bit 4 - gx, so gx 0 reads the leftmost dot.
void Canvas::text(int x, int y, int scale, std::string_view text, Bgr colour) {
    for (char c : text) {
        if (const Glyph *glyph = glyphOf(c)) {
            for (int gy = 0; gy < kGlyphHeight; ++gy)
                for (int gx = 0; gx < kGlyphWidth; ++gx)
                    if (glyph->rows[static_cast<std::size_t>(gy)] & (1 << (kGlyphWidth - 1 - gx)))
                        fillRect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale,
                                 y + (gy + 1) * scale, colour);
        }
        // Advances for unknown characters too, so the layout agrees with textWidth(), which counts
        // every character.
        x += (kGlyphWidth + 1) * scale;
    }
}

// Takes off the gap after the last letter: two letters at scale 4 give 2 * 6 * 4 - 4 = 44.
int Canvas::textWidth(std::string_view text, int scale) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

}  // namespace rlx::sim
