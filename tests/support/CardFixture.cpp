// CardFixture.cpp: fixture cards drawn in millimetres and fed into frames as a real unit shows
// them.
#include "support/CardFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rlx420.h"

namespace rlx::test {
namespace {

constexpr double kMmPerInch = RLX420_MM_PER_INCH;
// Level of every channel where no card lies; with the noise added, bare backdrop reads 25 to 31.
constexpr int kBackdrop = 28;
constexpr int kNoise = 3;  // sensor noise: uniform in -3..3

/// A design face being drawn, with the fixture's made-up print.
class Sheet : public MmSheet {
public:
    using MmSheet::MmSheet;

    // Tests each pixel of the sheet by its centre, in millimetres, against the ellipse equation.
    // The edge is hard, without partial coverage, and both radii must be nonzero.
    void ellipse(double cx, double cy, double rx, double ry, Rgb c) {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                const double dx = ((x + 0.5) / pxPerMm() - cx) / rx;
                const double dy = ((y + 0.5) / pxPerMm() - cy) / ry;
                if (dx * dx + dy * dy <= 1) blend(x, y, c, 1.0);
            }
    }
    /// A line of made-up words: glyph blocks of varying width from `seed`.
    void textLine(double x0, double y0, double length, unsigned seed, Rgb ink = {38, 36, 48}) {
        double x = x0;
        // Unsigned arithmetic wraps, so a seed gives the same words on every run. The values below
        // are taken from bit 16 upwards because the low bits of such a generator repeat after
        // short periods.
        unsigned s = seed * 2654435761u + 12345u;
        while (x < x0 + length) {
            s = s * 1103515245u + 12345u;
            const int glyphs = 3 + static_cast<int>((s >> 16) % 6);
            for (int g = 0; g < glyphs && x < x0 + length; ++g) {
                s = s * 1103515245u + 12345u;
                // Glyphs are 0.9 to 1.7 mm wide in steps of 0.2. A glyph that starts before the
                // end of the line is drawn whole, so the print can run past `length` by less than
                // 1.7 mm.
                const double w = 0.9 + ((s >> 16) % 5) * 0.2;
                // About one glyph in three reaches 0.6 mm higher, as tall letters do, so a line at
                // y0 covers y0 - 0.6 to y0 + 2.2.
                const double top = ((s >> 20) % 3 == 0) ? y0 - 0.6 : y0;
                box(x, top, x + w, y0 + 2.2, ink);
                x += w + 0.5;
            }
            // Adds to the 0.5 mm left after the last glyph, so words stand 2.1 mm apart.
            x += 1.6;
        }
    }
    /// Text down the card: the same words, one column of letters stacked top to bottom.
    void textColumn(double x0, double y0, double length, unsigned seed) {
        const Rgb ink{38, 36, 48};
        double y = y0;
        unsigned s = seed * 2654435761u + 12345u;
        while (y < y0 + length) {
            s = s * 1103515245u + 12345u;
            const double h = 0.9 + ((s >> 16) % 5) * 0.2;
            // Unlike in textLine, the last letter is cut at the end of the column, so nothing is
            // drawn below y0 + length.
            box(x0, y, x0 + 2.2, std::min(y + h, y0 + length), ink);
            y += h + (((s >> 20) % 5 == 0) ? 1.6 : 0.5);
        }
    }
    // Alternates bars and gaps of 0.3, 0.55, 0.8 or 1.05 mm, beginning with a bar at x0. The last
    // bar is cut at x1, and the gaps leave the ground showing.
    void barcode(double x0, double y0, double x1, double y1, unsigned seed) {
        double x = x0;
        unsigned s = seed * 2246822519u + 1u;
        bool dark = true;
        while (x < x1) {
            s = s * 1103515245u + 12345u;
            const double w = 0.3 + ((s >> 16) % 4) * 0.25;
            if (dark) box(x, y0, std::min(x + w, x1), y1, Rgb{30, 30, 34});
            x += w;
            dark = !dark;
        }
    }
    void stripeBand() { box(0, 5.0, widthMm(), 15.5, Rgb{44, 36, 30}); }
};

void drawLandscapeFront(Sheet &s) {
    const double w = s.widthMm(), h = s.heightMm();
    // A dark header band right at the top edge: the edge must be found through the back.
    s.box(0, 0, w, 7, Rgb{30, 40, 110});
    s.box(4, 11, 24, 39, Rgb{120, 96, 82});
    s.ellipse(14, 22, 6, 8, Rgb{186, 152, 130});
    // The lines are 28, 35, 42, 49, 34 and 41 mm long, for a ragged right edge. The cap of w - 32
    // ends a line's nominal length 4 mm before the card's right edge, as the lines start at 28.
    for (int n = 0; n < 6; ++n)
        s.textLine(28, 12 + 4.6 * n, std::min(w - 32, 28.0 + (n * 7) % 22), 11u + n);
    s.barcode(28, h - 10, w - 6, h - 3, 7);
}

// The text starts at 20 mm whether or not there is a band, which would end at 15.5 mm, so the two
// variants differ in the band alone.
void drawLandscapeBack(Sheet &s, bool band) {
    const double w = s.widthMm(), h = s.heightMm();
    if (band) s.stripeBand();
    for (int n = 0; n < 4; ++n)
        s.textLine(6, 20 + 4.6 * n, std::min(w - 12, 40.0 + n * 9), 31u + n);
    s.barcode(6, h - 11, std::min(46.0, w - 6), h - 4, 3);
}

/// Light print on a dark ground, as bank cards have it.
void drawDarkFace(Sheet &s, bool band) {
    const double w = s.widthMm(), h = s.heightMm();
    const Rgb light{196, 192, 180};
    if (band) s.box(0, 5.0, w, 15.5, Rgb{22, 22, 26});
    // With a band the text moves down to clear its lower edge at 15.5 mm.
    const double top = band ? 20 : 10;
    for (int n = 0; n < 5; ++n)
        s.textLine(6, top + 5 * n, std::min(w - 12, 36.0 + n * 8), 131u + n, light);
    (void)h;
}

void drawPortraitFront(Sheet &s) {
    const double w = s.widthMm(), h = s.heightMm();
    s.box(0, 0, w, 8, Rgb{150, 40, 40});
    s.box(4, 12, 22, 36, Rgb{120, 96, 82});
    s.ellipse(13, 22, 5, 7, Rgb{186, 152, 130});
    // The last of the eight lines covers 73.6 to 76.4 mm. On a card 85.6 mm high the barcode
    // starts at 76.6, so a further line would run into it.
    for (int n = 0; n < 8; ++n) s.textLine(4, 42 + 4.6 * n, 18.0 + (n * 9) % 27, 51u + n);
    s.barcode(6, h - 9, w - 6, h - 3, 9);
}

void drawPortraitBack(Sheet &s) {
    for (int n = 0; n < 9; ++n) s.textLine(5, 10 + 4.6 * n, 20.0 + (n * 11) % 24, 71u + n);
    s.barcode(5, s.heightMm() - 10, 40, s.heightMm() - 4, 5);
}

/// Design (u, v) of a card w x h (before the turn) to image coordinates after `turns`
/// clockwise quarter turns; continuous, edges at whole numbers.
void turnPoint(double u, double v, double w, double h, int turns, double &i, double &j) {
    // Masking reduces any count to 0 to 3. The sizes w and h are those before the turn: with one
    // turn the design's top-left (0, 0) goes to (h, 0), the top-right of an image h wide.
    switch (turns & 3) {
        case 1:
            i = h - v;
            j = u;
            break;
        case 2:
            i = w - u;
            j = h - v;
            break;
        case 3:
            i = v;
            j = w - u;
            break;
        default:
            i = u;
            j = v;
            break;
    }
}

/// The inverse: image (i, j) back to the design.
void unturnPoint(double i, double j, double w, double h, int turns, double &u, double &v) {
    // Must mirror turnPoint case by case, with the same w and h from before the turn: for one turn
    // (h, 0) comes back as u = 0, v = h - h = 0.
    switch (turns & 3) {
        case 1:
            u = j;
            v = h - i;
            break;
        case 2:
            u = w - i;
            v = h - j;
            break;
        case 3:
            u = w - j;
            v = i;
            break;
        default:
            u = i;
            v = j;
            break;
    }
}

double sampleDesign(const std::vector<std::uint8_t> &img, int w, int h, int bpp, double u, double v,
                    int c) {
    // Pixel k has its centre at k + 0.5, so u = 1.25 becomes x = 0.75, a quarter of pixel 0 and
    // three quarters of pixel 1. The clamp repeats the border pixels for points just outside the
    // design, which feedCard asks for along the card's edges.
    const double x = std::clamp(u - 0.5, 0.0, w - 1.0), y = std::clamp(v - 0.5, 0.0, h - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int xx, int yy) {
        return static_cast<double>(img[(static_cast<std::size_t>(yy) * w + xx) * bpp + c]);
    };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

}  // namespace

// The ground is painted by box, which reads the size, the scale and the pixel buffer, so it can
// run only once all four members are set.
MmSheet::MmSheet(int width, int height, double pxPerMm, Rgb ground)
    : width_(width),
      height_(height),
      pxPerMm_(pxPerMm),
      rgb_(static_cast<std::size_t>(width) * height * 3) {
    box(0, 0, width / pxPerMm, height / pxPerMm, ground);
}

void MmSheet::box(double x0, double y0, double x1, double y1, Rgb c) {
    // Each edge is rounded on its own and the far one is exclusive, so boxes that share an edge in
    // millimetres meet without gap or overlap. At 600 dpi the band from 5.0 to 15.5 mm fills rows
    // 118 to 365. What lies outside the sheet is cut off.
    const int px0 = std::max(0, static_cast<int>(std::lround(x0 * pxPerMm_)));
    const int py0 = std::max(0, static_cast<int>(std::lround(y0 * pxPerMm_)));
    const int px1 = std::min(width_, static_cast<int>(std::lround(x1 * pxPerMm_)));
    const int py1 = std::min(height_, static_cast<int>(std::lround(y1 * pxPerMm_)));
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x) blend(x, y, c, 1.0);
}

void MmSheet::blend(int x, int y, Rgb c, double share) {
    // Callers may pass points off the sheet. There is no upper check on `share`: it must not
    // exceed 1, nor a colour leave 0 to 255, as the result is narrowed to a byte without a clamp.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || share <= 0) return;
    std::uint8_t *p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    const int ink[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint8_t>(std::lround(p[k] * (1 - share) + ink[k] * share));
}

std::vector<std::uint8_t> MmSheet::pixels(int bytesPerPixel) const {
    if (bytesPerPixel == 3) return rgb_;
    // The weights add up to 1000 and the extra 500 rounds to nearest, so white stays 255. The dark
    // ground (62, 70, 84) becomes 69, which is 41 over the backdrop.
    std::vector<std::uint8_t> gray(rgb_.size() / 3);
    for (std::size_t i = 0; i < gray.size(); ++i)
        gray[i] = static_cast<std::uint8_t>(
            (299 * rgb_[3 * i] + 587 * rgb_[3 * i + 1] + 114 * rgb_[3 * i + 2] + 500) / 1000);
    return gray;
}

int frameWidth(int dpi) {
    return dpi >= 600 ? 1288 : 644;
}
int frameHeight(int dpi) {
    return dpi >= 600 ? 2344 : 1172;
}

CardDesign drawCard(CardPrint print, double widthMm, double heightMm, int dpi, int bytesPerPixel) {
    // At 600 dpi this is about 23.62, so a card of 85.6 x 53.98 mm comes out as 2022 x 1275
    // pixels.
    const double pxPerMm = dpi / kMmPerInch;
    CardDesign d;
    d.width = static_cast<int>(std::lround(widthMm * pxPerMm));
    d.height = static_cast<int>(std::lround(heightMm * pxPerMm));
    d.bytesPerPixel = bytesPerPixel;
    const bool dark = print == CardPrint::DarkGround;
    // Dark: some 40 levels over the backdrop in gray, far below a white card.
    const Rgb darkGround{62, 70, 84};
    // Both faces are drawn in RGB whatever the output format; the conversion to gray comes once,
    // at the end, so every print has the same shapes in both formats.
    Sheet front(d.width, d.height, pxPerMm, dark ? darkGround : Rgb{208, 202, 188});
    Sheet back(d.width, d.height, pxPerMm, dark ? darkGround : Rgb{214, 210, 198});
    if (print == CardPrint::Blank) {
    } else if (dark) {
        drawDarkFace(front, false);
        drawDarkFace(back, true);
    } else if (print == CardPrint::BandCrossText) {
        back.stripeBand();
        // The last column ends at 58.8 mm from the left. On the back the columns start at 19 mm,
        // below the band, and end 5 mm above the bottom edge.
        for (int n = 0; n < 12; ++n) {
            front.textColumn(6 + 4.6 * n, 6, heightMm - 12, 91u + n);
            back.textColumn(6 + 4.6 * n, 19, heightMm - 24, 111u + n);
        }
    } else if (print == CardPrint::Portrait) {
        drawPortraitFront(front);
        drawPortraitBack(back);
    } else {
        drawLandscapeFront(front);
        // Drawn after the front's own print, so the band covers the lower 2 mm of the header and
        // the top of the photo and text. On the back the band goes down first.
        if (print == CardPrint::BandBothFaces) front.stripeBand();
        drawLandscapeBack(back, print == CardPrint::BandOnBack || print == CardPrint::DarkEdges ||
                                    print == CardPrint::BandBothFaces);
        if (print == CardPrint::DarkBand) {
            // From the left edge to the right one on both faces, behind each other.
            const Rgb band{56, 60, 72};
            // Measured from the bottom edge: on a card 54 mm high it covers 37.6 to 42.8 mm, below
            // the text lines of both faces and above their barcodes, which start at 44 and 43 mm.
            front.box(0, heightMm - 16.4, widthMm, heightMm - 11.2, band);
            back.box(0, heightMm - 16.4, widthMm, heightMm - 11.2, band);
        }
        if (print == CardPrint::DarkEdges) {
            // Behind the front's dark header, a dark block at the back's top edge: there the
            // edge is dark on both faces. And a dark corner on both faces at the bottom left
            // (the back's bottom right).
            back.box(10, 0, 38, 4, Rgb{34, 30, 40});
            front.box(0, heightMm - 9, 14, heightMm, Rgb{40, 34, 30});
            back.box(widthMm - 14, heightMm - 9, widthMm, heightMm, Rgb{40, 34, 30});
        }
    }
    d.front = front.pixels(bytesPerPixel);
    d.back = back.pixels(bytesPerPixel);
    // A half turn keeps width and height, so the one size in the design still holds for both
    // faces.
    if (print == CardPrint::FacesDisagree)
        d.back = turnImage(d.back, d.width, d.height, bytesPerPixel, 2);
    return d;
}

FedCard feedCard(const CardDesign *design, const Placement &placement, int dpi, int bytesPerPixel,
                 std::uint32_t seed) {
    FedCard fed;
    fed.width = frameWidth(dpi);
    fed.height = frameHeight(dpi);
    const std::size_t bytes = static_cast<std::size_t>(fed.width) * fed.height * bytesPerPixel;
    fed.front.assign(bytes, 0);
    fed.back.assign(bytes, 0);

    const bool landscape = design != nullptr && design->width > design->height;
    const bool faceDown =
        placement.way == Way::FaceDownHeadFirst || placement.way == Way::FaceDownTailFirst;
    // Head first, a landscape card leads with its left edge: the front frame shows it turned a
    // quarter clockwise; tail first turns it half round in its plane. Turning the card over
    // about its travel only exchanges which sensor sees which face.
    int turns = 0;
    switch (placement.way) {
        case Way::FaceUpHeadFirst:
            turns = 0;
            break;
        case Way::FaceUpTailFirst:
            turns = 2;
            break;
        case Way::FaceDownHeadFirst:
            turns = 0;
            break;
        case Way::FaceDownTailFirst:
            turns = 2;
            break;
    }
    // Turning the card over reverses the sense of the quarter turn seen from the front sensor:
    // head first gives 1 face up but 3 face down. The back frame then shows the front design at (4
    // - 3) % 4 = 1, just as the front frame does for a card fed face up.
    if (landscape) turns = faceDown ? (turns + 3) % 4 : (turns + 1) % 4;
    fed.frameTurns = turns;
    fed.frontShowsBack = faceDown;

    const double wd = design ? design->width : 0, hd = design ? design->height : 0;
    // From here w and h are the card's size as it lies in the front frame, while wd and hd stay
    // those of the upright design. They swap on an odd number of turns; without a design all are
    // 0.
    const double w = turns % 2 ? hd : wd, h = turns % 2 ? wd : hd;
    const double angle = placement.angleDeg * M_PI / 180.0;
    // (ax, ay) is the unit step along the card's width in the frame and (bx, by) the one along its
    // height. Rows count downwards, so a positive angle turns clockwise.
    const double ax = std::cos(angle), ay = std::sin(angle), bx = -ay, by = ax;
    // Places the card's corner (0, 0) so that toFrame(w / 2, h / 2) is the placement's centre
    // whatever the angle.
    const double ox = placement.centreX - w / 2 * ax - h / 2 * bx;
    const double oy = placement.centreY - w / 2 * ay - h / 2 * by;
    auto toFrame = [&](double i, double j) {
        return imaging::CardPoint{ox + i * ax + j * bx, oy + i * ay + j * by};
    };
    fed.frameCorners = {toFrame(0, 0), toFrame(w, 0), toFrame(w, h), toFrame(0, h)};
    const double designU[4] = {0, wd, wd, 0}, designV[4] = {0, 0, hd, hd};
    for (int n = 0; n < 4; ++n) {
        double i = 0, j = 0;
        if (faceDown) {
            // The front design is on the back frame, mirrored onto the front frame.
            turnPoint(designU[n], designV[n], wd, hd, (4 - turns) % 4, i, j);
            // With turns = 3 the design's top-left goes through one turn to i = hd, and as w = hd
            // here, the mirroring brings it to i = 0, the card's top-left in the front frame.
            i = w - i;
        } else {
            turnPoint(designU[n], designV[n], wd, hd, turns, i, j);
        }
        fed.designCorners[static_cast<std::size_t>(n)] = toFrame(i, j);
    }

    // One sequence runs through both frames and advances once per byte, covered by the card or
    // not. Equal seeds at equal frame sizes therefore give equal noise whatever is fed.
    std::uint32_t noise = seed * 747796405u + 2891336453u;
    for (int face = 0; face < 2; ++face) {
        std::vector<std::uint8_t> &out = face == 0 ? fed.front : fed.back;
        const std::vector<std::uint8_t> *image = nullptr;
        // Stays null for an empty feed; it is read only where `cover` is above 0, which needs a
        // design.
        if (design) image = (face == 0) != faceDown ? &design->front : &design->back;
        // Seen from below, a clockwise turn runs the other way: 1 and 3 change places, 0 and 2
        // stay.
        const int faceTurns = face == 0 ? turns : (4 - turns) % 4;
        for (int y = 0; y < fed.height; ++y)
            for (int x = 0; x < fed.width; ++x) {
                // The back frame sees the same card from below: column c there is the front's
                // column width - 1 - c.
                const double px = face == 0 ? x + 0.5 : fed.width - (x + 0.5), py = y + 0.5;
                // Undoes toFrame: the two axes are perpendicular unit vectors, so projecting onto
                // them gives the position on the card. Going from frame pixel to design gives
                // every pixel one value and leaves no holes at a skew.
                double i = (px - ox) * ax + (py - oy) * ay;
                const double j = (px - ox) * bx + (py - oy) * by;
                // Each factor rises from 0 to 1 within one pixel centred on its edge: i = -0.5
                // gives 0, i = 0 gives 0.5 and i = 0.5 gives 1. The product blends card and
                // backdrop along edges and corners.
                const double cover =
                    design == nullptr
                        ? 0.0
                        : std::clamp(i + 0.5, 0.0, 1.0) * std::clamp(w - i + 0.5, 0.0, 1.0) *
                              std::clamp(j + 0.5, 0.0, 1.0) * std::clamp(h - j + 0.5, 0.0, 1.0);
                // The position was worked out in front-frame terms; the back design is stored as
                // its own viewer sees it, so the column is mirrored before the turn is undone.
                if (face == 1) i = w - i;
                double u = 0, v = 0;
                unturnPoint(i, j, wd, hd, faceTurns, u, v);
                for (int c = 0; c < bytesPerPixel; ++c) {
                    double value = kBackdrop;
                    if (cover > 0)
                        value = kBackdrop * (1 - cover) +
                                cover * sampleDesign(*image, design->width, design->height,
                                                     bytesPerPixel, u, v, c);
                    noise = noise * 1664525u + 1013904223u;
                    // The remainder is 0 to 6 and is made signed before 3 is taken off, as an
                    // unsigned subtraction would wrap for 0 to 2.
                    value += static_cast<int>((noise >> 24) % (2 * kNoise + 1)) - kNoise;
                    // Noise can carry a very light or very dark value out of a byte's range, where
                    // the cast would wrap it round.
                    out[(static_cast<std::size_t>(y) * fed.width + x) * bytesPerPixel + c] =
                        static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
                }
            }
    }
    return fed;
}

std::vector<std::uint8_t> turnImage(const std::vector<std::uint8_t> &image, int width, int height,
                                    int bytesPerPixel, int quarterTurns) {
    // The mask also takes negative counts: -1 becomes 3, a quarter turn anticlockwise.
    const int turns = quarterTurns & 3;
    const int outWidth = turns % 2 ? height : width, outHeight = turns % 2 ? width : height;
    std::vector<std::uint8_t> out(image.size());
    // Walks the output and looks up the source of each pixel, so each is written exactly once.
    // With one turn, output (0, 0) reads (0, height - 1): the bottom-left corner moves to the
    // top-left, which is clockwise.
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            int i = x, j = y;
            switch (turns) {
                case 1:
                    i = y;
                    j = height - 1 - x;
                    break;
                case 2:
                    i = width - 1 - x;
                    j = height - 1 - y;
                    break;
                case 3:
                    i = width - 1 - y;
                    j = x;
                    break;
                default:
                    break;
            }
            for (int c = 0; c < bytesPerPixel; ++c)
                out[(static_cast<std::size_t>(y) * outWidth + x) * bytesPerPixel + c] =
                    image[(static_cast<std::size_t>(j) * width + i) * bytesPerPixel + c];
        }
    return out;
}

ImageDifference compareImages(const std::uint8_t *a, const std::uint8_t *b, int width, int height,
                              int bytesPerPixel, int margin, int far) {
    ImageDifference d;
    double sum = 0;
    std::size_t count = 0, farCount = 0;
    for (int y = margin; y < height - margin; ++y)
        for (int x = margin; x < width - margin; ++x)
            for (int c = 0; c < bytesPerPixel; ++c) {
                const std::size_t at =
                    (static_cast<std::size_t>(y) * width + x) * bytesPerPixel + c;
                const int diff = std::abs(a[at] - b[at]);
                sum += diff;
                ++count;
                // Strictly greater: with `far` at 10, a difference of 10 is not counted. Bytes are
                // counted, not pixels, so a colour pixel can count up to three times.
                if (diff > far) ++farCount;
            }
    // A margin of half the width or height or more leaves nothing to compare; both results then
    // stay 0, the same as for equal images.
    if (count > 0) {
        d.mean = sum / count;
        d.farShare = static_cast<double>(farCount) / count;
    }
    return d;
}

}  // namespace rlx::test
