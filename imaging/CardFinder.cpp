// CardFinder.cpp: checks the request, finds the card once and writes both faces at the level asked.
#include "imaging/CardFinder.h"

#include <cmath>
#include <cstring>

#include "imaging/CardCues.h"
#include "imaging/CardEdges.h"
#include "imaging/CardGeometry.h"
#include "imaging/CardWarp.h"

namespace rlx::imaging {
namespace {

// Far beyond any scanner's frame, yet small enough that no size product can overflow.
constexpr int kMaxSide = 1 << 15;
constexpr int kMinSide = 16;
// The resolution is a divisor in the millimetre sizes and the pixel scale, so this bound also
// rules out zero.
constexpr int kMinDpi = 50;
constexpr int kMaxDpi = 2400;

// Capacity is not tested here: the output size depends on the level and on the card found, so each
// path calls fits once it knows its size.
bool acceptable(const CardFrames &f, const CardOutput &o) {
    return f.front != nullptr && f.back != nullptr && o.front != nullptr && o.back != nullptr &&
           (f.bytesPerPixel == 1 || f.bytesPerPixel == 3) && f.width >= kMinSide &&
           f.height >= kMinSide && f.width <= kMaxSide && f.height <= kMaxSide &&
           f.dpi >= kMinDpi && f.dpi <= kMaxDpi;
}

// Both faces are written at the same size, so the capacity has to hold for each buffer by itself.
// Widening before multiplying matters: 32768 x 32768 x 3 is beyond a 32-bit int.
bool fits(const CardOutput &o, int width, int height, int bytesPerPixel) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(bytesPerPixel) <=
           o.capacity;
}

// Millimetres follow from the whole pixels written, not from the measured rectangle: a 53.98 mm
// side at 300 dpi is 637.56 pixels, goes out as 638 and is reported as about 54.02 mm.
void setSize(CardResult &r, int width, int height, int bytesPerPixel, int dpi) {
    r.outWidth = width;
    r.outHeight = height;
    r.outBytesPerPixel = bytesPerPixel;
    r.widthMm = width * kMmPerInch / dpi;
    r.heightMm = height * kMmPerInch / dpi;
}

/// Fails the whole request when the output would not fit: nothing is written then.
CardResult noRoom(CardResult r) {
    // Corners, angle and bytes per pixel keep what the caller has already filled in.
    r.status = CardStatus::BadInput;
    r.outWidth = r.outHeight = 0;
    r.widthMm = r.heightMm = 0;
    return r;
}

}  // namespace

CardResult extractCard(const CardFrames &frames, CardLevel level, const CardOutput &output) {
    CardResult result;
    if (!acceptable(frames, output)) return result;
    const int width = frames.width, height = frames.height, bpp = frames.bytesPerPixel;
    const FaceView front{frames.front, width, height, bpp};
    const FaceView back{frames.back, width, height, bpp};

    const CardLocation location = locateCard(front, back, frames.dpi);
    result.status = location.status;
    result.outBytesPerPixel = bpp;
    if (location.status == CardStatus::Found) {
        result.corners = frontCorners(location.rect);
        result.angleDeg = location.rect.angleRad * 180.0 / M_PI;
    } else if (location.status == CardStatus::Partial) {
        // Named doubles, because an int variable inside CardPoint's braces would be a narrowing
        // conversion.
        const double x0 = location.x0, y0 = location.y0, x1 = location.x1, y1 = location.y1;
        result.corners = {CardPoint{x0, y0}, CardPoint{x1, y0}, CardPoint{x1, y1},
                          CardPoint{x0, y1}};
    }

    // Handled ahead of the NotFound exit, so whole frames are delivered even without a card; the
    // status still tells what was found.
    if (level == CardLevel::Frame) {
        if (!fits(output, width, height, bpp)) return noRoom(result);
        const std::size_t bytes = static_cast<std::size_t>(width) * height * bpp;
        std::memcpy(output.front, frames.front, bytes);
        std::memcpy(output.back, frames.back, bytes);
        setSize(result, width, height, bpp, frames.dpi);
        return result;
    }
    if (location.status == CardStatus::NotFound) return result;

    // A partial card has no rectangle to straighten, so it is cropped even when a higher level was
    // asked for.
    if (location.status == CardStatus::Partial || level == CardLevel::Crop) {
        const int cropWidth = location.x1 - location.x0, cropHeight = location.y1 - location.y0;
        if (!fits(output, cropWidth, cropHeight, bpp)) return noRoom(result);
        // With a frame 1000 wide and x from 100 to 700, the back is cut from 300 to 900, the same
        // width.
        cropFace(front, location.x0, location.y0, location.x1, location.y1, output.front);
        // The back frame holds the same stretch of card mirrored about the centre column.
        cropFace(back, width - location.x1, location.y0, width - location.x0, location.y1,
                 output.back);
        setSize(result, cropWidth, cropHeight, bpp, frames.dpi);
        result.cropX = location.x0;
        result.cropY = location.y0;
        return result;
    }

    const CardRect &rect = location.rect;
    const int cardWidth = std::max(1, static_cast<int>(std::lround(rect.width)));
    const int cardHeight = std::max(1, static_cast<int>(std::lround(rect.height)));
    // Can be checked before the turn is known: a quarter turn swaps the sides but keeps their
    // product.
    if (!fits(output, cardWidth, cardHeight, bpp)) return noRoom(result);

    // Stays at no swap and no turn for other levels, and when the cues are unclear.
    CardTurn turn;
    if (level == CardLevel::Upright) turn = findCardTurn(front, back, location, frames.dpi);
    const FacePlacement frontView = frontPlacement(rect);
    const FacePlacement backView = backPlacement(rect, width);
    const FaceView &frontSource = turn.facesSwapped ? back : front;
    const FaceView &backSource = turn.facesSwapped ? front : back;
    // The outer modulo keeps 0 at 0; 1 and 3 change places.
    const int frontTurns = turn.quarterTurns, backTurns = (4 - turn.quarterTurns) % 4;
    warpFace(frontSource, turn.facesSwapped ? backView : frontView, rect.width, rect.height,
             cardWidth, cardHeight, frontTurns, output.front);
    warpFace(backSource, turn.facesSwapped ? frontView : backView, rect.width, rect.height,
             cardWidth, cardHeight, backTurns, output.back);

    // The output front's corners: those of its source face (the back frame's image starts at
    // the card's far side of the front frame), moved round by the turn.
    const auto inFront = frontCorners(rect);
    std::array<CardPoint, 4> source = inFront;
    // Mirroring exchanges left and right within the top pair and within the bottom pair.
    if (turn.facesSwapped) source = {inFront[1], inFront[0], inFront[3], inFront[2]};
    // With one clockwise turn, output corner 0 takes source corner 3: the bottom left moves to the
    // top left.
    for (int n = 0; n < 4; ++n)
        result.corners[static_cast<std::size_t>(n)] =
            source[static_cast<std::size_t>((n - frontTurns + 4) % 4)];
    result.orientation = turn.orientation;
    result.facesSwapped = turn.facesSwapped;
    result.quarterTurns = frontTurns;
    // An odd number of quarter turns lays the card on its side, so width and height change places.
    if (frontTurns % 2)
        setSize(result, cardHeight, cardWidth, bpp, frames.dpi);
    else
        setSize(result, cardWidth, cardHeight, bpp, frames.dpi);
    return result;
}

}  // namespace rlx::imaging
