// FaceView.h: a card face as the readers see it: gray, any stride, seen through one of the
// four quarter turns.
#pragma once

#include <cstdint>
#include <vector>

namespace rlx::reading {

/// \brief The most pixels a face may have: well over a whole frame at 600 dpi (3 million).
inline constexpr long long kMaxFacePixels = 16LL << 20;

/// \brief The resolutions a face may be handed in at (a scan's 600 or 300, an image file's own).
inline constexpr int kLeastDpi = 50;
inline constexpr int kMostDpi = 2400;

/// \brief A face's pixels as handed in: rows top first, 1 (gray) or 3 (R, G, B) bytes a pixel.
struct FaceImage {
    const std::uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    int dpi = 600;  ///< 0 when not known: told from the size of an ID-1 card
};

/// \brief The gray face.
class GrayFace {
public:
    explicit GrayFace(const FaceImage &face);
    /// \brief \p face resampled (bilinear) to \p dpi.
    GrayFace(const GrayFace &face, int dpi);

    int width() const { return width_; }
    int height() const { return height_; }
    int dpi() const { return dpi_; }
    std::uint8_t at(int x, int y) const { return gray_[static_cast<std::size_t>(y) * width_ + x]; }
    const std::vector<std::uint8_t> &gray() const { return gray_; }

private:
    int width_ = 0;
    int height_ = 0;
    int dpi_ = 600;
    std::vector<std::uint8_t> gray_;
};

/// \brief One of the four quarter turns: (u, v) are the turned face's coordinates, u to the
/// right and v down as the text reads.
struct Turn {
    int quarter = 0;  ///< 0 upright, 1 the text reads top to bottom, 2 upside down, 3 bottom to top
    int width = 0;    ///< the face's width and height, unturned
    int height = 0;

    int turnedWidth() const { return quarter % 2 ? height : width; }
    int turnedHeight() const { return quarter % 2 ? width : height; }
    /// \brief The face pixel under turned pixel (u, v).
    void toFace(int u, int v, int &x, int &y) const;
    /// \brief The face rectangle [x0, x1) x [y0, y1) under turned rectangle [u0, u1) x [v0, v1).
    void rectToFace(int u0, int v0, int u1, int v1, int &x0, int &y0, int &x1, int &y1) const;
    /// \brief The turned rectangle over face rectangle [x0, x1) x [y0, y1).
    void rectFromFace(int x0, int y0, int x1, int y1, int &u0, int &v0, int &u1, int &v1) const;
};

}  // namespace rlx::reading
