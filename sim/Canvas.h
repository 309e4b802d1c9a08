// Canvas.h: a small colour raster and the drawing primitives the virtual unit's card is made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rlx::sim {

/// One pixel, components in the order a 24-bit bitmap stores them.
struct Bgr {
    std::uint8_t b, g, r;
};

/// \brief A width x height image, row 0 first, three bytes (B, G, R) a pixel.
class Canvas {
public:
    Canvas(int width, int height, Bgr background);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint8_t *row(int y) const { return pixels_.data() + rowOffset(y); }
    std::uint8_t *row(int y) { return pixels_.data() + rowOffset(y); }
    Bgr at(int x, int y) const;
    void set(int x, int y, Bgr colour);
    const std::vector<std::uint8_t> &bytes() const { return pixels_; }

    /// Top-to-bottom blend from \p top to \p bottom over the whole canvas.
    void verticalGradient(Bgr top, Bgr bottom);
    /// Rectangle [x0, x1) x [y0, y1), clipped to the canvas.
    void fillRect(int x0, int y0, int x1, int y1, Bgr colour);
    void frameRect(int x0, int y0, int x1, int y1, int thickness, Bgr colour);
    /// Ellipse around (cx, cy), clipped to [clipY0, clipY1) rows.
    void fillEllipse(int cx, int cy, int rx, int ry, Bgr colour, int clipY0 = 0,
                     int clipY1 = 1 << 30);
    void fillTriangle(int x0, int y0, int x1, int y1, int x2, int y2, Bgr colour);
    /// A wave across the canvas: x = cx + amplitude * sin(y / period + phase).
    void waveLine(int cx, int amplitude, double period, double phase, int thickness, Bgr colour);
    /// Text in a 5x7 dot font, each dot \p scale pixels square, a dot of space between letters.
    /// Characters the font lacks are left blank.
    void text(int x, int y, int scale, std::string_view text, Bgr colour);
    /// Width \p text takes at \p scale.
    static int textWidth(std::string_view text, int scale);

private:
    std::size_t rowOffset(int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 3;
    }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace rlx::sim
