// CardFixture.h: small card designs and a feed that lays them into scanned frames over the
// backdrop.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/CardFinder.h"

namespace rlx::test {

/// A colour of a fixture's print.
struct Rgb {
    int r, g, b;
};

/// A face being drawn: RGB, rows top first, shapes given in millimetres.
class MmSheet {
public:
    MmSheet(int width, int height, double pxPerMm, Rgb ground);
    int width() const { return width_; }
    int height() const { return height_; }
    double pxPerMm() const { return pxPerMm_; }
    double widthMm() const { return width_ / pxPerMm_; }
    double heightMm() const { return height_ / pxPerMm_; }

    void box(double x0, double y0, double x1, double y1, Rgb c);
    /// \p c over pixel (x, y) by \p share (0 to 1); outside the sheet, nothing.
    void blend(int x, int y, Rgb c, double share);
    /// RGB, or gray (ITU-R 601 weights) for one byte a pixel.
    std::vector<std::uint8_t> pixels(int bytesPerPixel) const;

private:
    int width_, height_;
    double pxPerMm_;
    std::vector<std::uint8_t> rgb_;
};

/// What is printed where on a fixture card.
enum class CardPrint {
    BandOnBack,     ///< landscape: photo, text lines, barcode in front; stripe band on the back
    NoBand,         ///< landscape, the same without the band
    BandBothFaces,  ///< landscape with a band on the front as well
    Portrait,       ///< portrait ID-1 card, text lines, no band
    BandCrossText,  ///< landscape with a band, but its text runs down the card, not across
    DarkEdges,      ///< BandOnBack, plus dark print at both faces' shared edges in places
    DarkGround,     ///< a bank card: both grounds dark (some tens of levels over the backdrop),
                    ///< light text, a band on the back
    DarkBand,       ///< NoBand, with a dark band across both faces from edge to edge
    Blank,          ///< nothing printed on either face
    FacesDisagree,  ///< NoBand, its back printed upside down against its front
};

/// An upright card, both faces as a viewer of each sees them, rows top first.
struct CardDesign {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;
    std::vector<std::uint8_t> front;
    std::vector<std::uint8_t> back;
};

/// Draws a card of widthMm x heightMm (in reading orientation) at dpi.
CardDesign drawCard(CardPrint print, double widthMm, double heightMm, int dpi, int bytesPerPixel);

/// The four ways a card goes in.
enum class Way { FaceUpHeadFirst, FaceUpTailFirst, FaceDownHeadFirst, FaceDownTailFirst };

/// Where the card lands: its centre in front-frame pixels and its clockwise skew.
struct Placement {
    double centreX = 0;
    double centreY = 0;
    double angleDeg = 0;
    Way way = Way::FaceUpHeadFirst;
};

/// The two frames of a feed and where the card is in them.
struct FedCard {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> front;
    std::vector<std::uint8_t> back;
    /// The front design's corners (top-left, top-right, bottom-right, bottom-left, in reading
    /// orientation) in front-frame pixels.
    std::array<imaging::CardPoint, 4> designCorners{};
    /// The corners as the card lies in the front frame (top-left first, clockwise).
    std::array<imaging::CardPoint, 4> frameCorners{};
    /// Clockwise quarter turns from the design to the card as the front frame shows it.
    int frameTurns = 0;
    bool frontShowsBack = false;
};

/// The frame of a scan at dpi (1288 x 2344 at 600 dpi, 644 x 1172 at 300 dpi).
int frameWidth(int dpi);
int frameHeight(int dpi);

/// Lays the card into both frames over the dark backdrop with edge anti-aliasing and seeded
/// sensor noise. A design of nullptr feeds nothing (an empty feed).
FedCard feedCard(const CardDesign *design, const Placement &placement, int dpi, int bytesPerPixel,
                 std::uint32_t seed);

/// A design face turned clockwise by quarter turns.
std::vector<std::uint8_t> turnImage(const std::vector<std::uint8_t> &image, int width, int height,
                                    int bytesPerPixel, int quarterTurns);

/// How far two images of the same size differ, away from a border of `margin` pixels: the
/// mean absolute difference and the share of bytes off by more than `far`.
struct ImageDifference {
    double mean = 0;
    double farShare = 0;
};
ImageDifference compareImages(const std::uint8_t *a, const std::uint8_t *b, int width, int height,
                              int bytesPerPixel, int margin, int far);

}  // namespace rlx::test
