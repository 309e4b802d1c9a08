// CardFinder.cpp: checks the request, finds the card once and writes both faces at the level asked.
#include "imaging/CardFinder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/CardCues.h"
#include "imaging/CardEdges.h"
#include "imaging/CardGeometry.h"
#include "imaging/CardPlan.h"
#include "imaging/CardWarp.h"
#include "platform/Aside.h"

namespace rlx::imaging {
namespace {

// Far beyond any scanner's frame, yet small enough that no size product can overflow.
constexpr int kMaxSide = 1 << 15;
constexpr int kMinSide = 16;
// The resolution is a divisor in the millimetre sizes and the pixel scale, so this bound also
// rules out zero.
constexpr int kMinDpi = 50;
constexpr int kMaxDpi = 2400;

bool acceptable(const CardFrames &f) {
    return f.front != nullptr && f.back != nullptr &&
           (f.bytesPerPixel == 1 || f.bytesPerPixel == 3) && f.width >= kMinSide &&
           f.height >= kMinSide && f.width <= kMaxSide && f.height <= kMaxSide &&
           f.dpi >= kMinDpi && f.dpi <= kMaxDpi;
}

bool fits(std::size_t capacity, int width, int height, int bytesPerPixel) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(bytesPerPixel) <=
           capacity;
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

CardPlan planCard(const CardFrames &frames, CardLevel level, std::size_t capacity) {
    CardPlan plan;
    CardResult &result = plan.result;
    if (!acceptable(frames)) return plan;
    const auto noRoomFor = [&] {
        plan.result = noRoom(result);
        return plan;
    };
    const int width = frames.width, height = frames.height, bpp = frames.bytesPerPixel;
    const FaceView front{frames.front, width, height, bpp};
    const FaceView back{frames.back, width, height, bpp};

    const CardLocation location = locateCard(front, back, frames.dpi);
    result.status = location.status;
    result.outBytesPerPixel = bpp;
    if (location.status == CardStatus::Found) {
        result.corners = frontCorners(location.rect);
        result.angleDeg = location.rect.angleRad * 180.0 / M_PI;
    } else if (location.status == CardStatus::Partial ||
               location.status == CardStatus::NoRectangle) {
        const double x0 = location.x0, y0 = location.y0, x1 = location.x1, y1 = location.y1;
        result.corners = {CardPoint{x0, y0}, CardPoint{x1, y0}, CardPoint{x1, y1},
                          CardPoint{x0, y1}};
    }

    if (level == CardLevel::Frame) {
        if (!fits(capacity, width, height, bpp)) return noRoomFor();
        setSize(result, width, height, bpp, frames.dpi);
        plan.writes = CardPlan::Write::Copy;
        return plan;
    }
    if (location.status == CardStatus::NotFound) return plan;

    if (location.status != CardStatus::Found || level == CardLevel::Crop) {
        const int cropWidth = location.x1 - location.x0, cropHeight = location.y1 - location.y0;
        if (!fits(capacity, cropWidth, cropHeight, bpp)) return noRoomFor();
        setSize(result, cropWidth, cropHeight, bpp, frames.dpi);
        result.cropX = location.x0;
        result.cropY = location.y0;
        plan.location = location;
        plan.writes = CardPlan::Write::Crop;
        return plan;
    }

    const CardRect &rect = location.rect;
    plan.cardWidth = std::max(1, static_cast<int>(std::lround(rect.width)));
    plan.cardHeight = std::max(1, static_cast<int>(std::lround(rect.height)));
    if (!fits(capacity, plan.cardWidth, plan.cardHeight, bpp)) return noRoomFor();

    CardTurn turn;
    if (level == CardLevel::Upright) turn = findCardTurn(front, back, location, frames.dpi);
    const int frontTurns = turn.quarterTurns;

    // The output front's corners: those of its source face (the back frame's image starts at
    // the card's far side of the front frame), moved round by the turn.
    const auto inFront = frontCorners(rect);
    std::array<CardPoint, 4> source = inFront;
    if (turn.facesSwapped) source = {inFront[1], inFront[0], inFront[3], inFront[2]};
    for (int n = 0; n < 4; ++n)
        result.corners[static_cast<std::size_t>(n)] =
            source[static_cast<std::size_t>((n - frontTurns + 4) % 4)];
    result.orientation = turn.orientation;
    result.cue = turn.cue;
    result.facesSwapped = turn.facesSwapped;
    result.quarterTurns = frontTurns;
    if (frontTurns % 2)
        setSize(result, plan.cardHeight, plan.cardWidth, bpp, frames.dpi);
    else
        setSize(result, plan.cardWidth, plan.cardHeight, bpp, frames.dpi);
    plan.location = location;
    plan.writes = CardPlan::Write::Warp;
    return plan;
}

namespace {

/// One of the two output faces, or of the two frames.
enum class CardSide { Front, Back };

/// The frame output face \p face is made from: the other one when the faces were swapped.
CardSide sourceOf(const CardPlan &plan, CardSide face) {
    const bool swapped = plan.result.facesSwapped;
    return swapped == (face == CardSide::Front) ? CardSide::Back : CardSide::Front;
}

/// The crop of frame \p side into \p out, which may be that frame.
void cropCard(const FaceView &frame, const CardLocation &location, CardSide side,
              std::uint8_t *out) {
    if (side == CardSide::Front)
        cropFace(frame, location.x0, location.y0, location.x1, location.y1, out);
    else  // the back frame holds the same stretch of card mirrored about the centre column
        cropFace(frame, frame.width - location.x1, location.y0, frame.width - location.x0,
                 location.y1, out);
}

/// Output face \p face into \p out, which overlaps no frame.
void writeCardFace(const CardFrames &frames, const CardPlan &plan, CardSide face,
                   std::uint8_t *out) {
    const int width = frames.width, height = frames.height, bpp = frames.bytesPerPixel;
    const CardSide from = sourceOf(plan, face);
    const FaceView source{from == CardSide::Front ? frames.front : frames.back, width, height, bpp};
    const CardLocation &location = plan.location;
    switch (plan.writes) {
        case CardPlan::Write::Nothing:
            return;
        case CardPlan::Write::Copy:
            std::memcpy(out, source.pixels, static_cast<std::size_t>(width) * height * bpp);
            return;
        case CardPlan::Write::Crop:
            cropCard(source, location, from, out);
            return;
        case CardPlan::Write::Warp: {
            const CardRect &rect = location.rect;
            const FacePlacement placement =
                from == CardSide::Front ? frontPlacement(rect) : backPlacement(rect, width);
            const int frontTurns = plan.result.quarterTurns;
            const int turns = face == CardSide::Front ? frontTurns : (4 - frontTurns) % 4;
            warpFace(source, placement, rect.width, rect.height, plan.cardWidth, plan.cardHeight,
                     turns, out);
            return;
        }
    }
}

}  // namespace

void writeCardOverFrames(const CardPlan &plan, std::uint8_t *front, std::uint8_t *back, int width,
                         int height, int bytesPerPixel) {
    const CardLocation &location = plan.location;
    switch (plan.writes) {
        case CardPlan::Write::Nothing:
        case CardPlan::Write::Copy:
            return;
        case CardPlan::Write::Crop:
            cropCard({front, width, height, bytesPerPixel}, location, CardSide::Front, front);
            cropCard({back, width, height, bytesPerPixel}, location, CardSide::Back, back);
            return;
        case CardPlan::Write::Warp: {
            const CardRect &rect = location.rect;
            const int frontTurns = plan.result.quarterTurns;
            const bool swapped = plan.result.facesSwapped;
            // Each frame becomes, where it lies, the output face made from it.
            const int turnsOfFrontFrame = swapped ? (4 - frontTurns) % 4 : frontTurns;
            const int turnsOfBackFrame = swapped ? frontTurns : (4 - frontTurns) % 4;
            // The two frames are written side by side: the card waits on them before it
            // reaches its host.
            auto backWritten = platform::runAside([&] {
                warpFaceInPlace(back, width, height, bytesPerPixel, backPlacement(rect, width),
                                rect.width, rect.height, plan.cardWidth, plan.cardHeight,
                                turnsOfBackFrame);
            });
            warpFaceInPlace(front, width, height, bytesPerPixel, frontPlacement(rect), rect.width,
                            rect.height, plan.cardWidth, plan.cardHeight, turnsOfFrontFrame);
            backWritten.get();
            if (swapped) {
                const std::size_t bytes = static_cast<std::size_t>(plan.cardWidth) *
                                          static_cast<std::size_t>(plan.cardHeight) *
                                          static_cast<std::size_t>(bytesPerPixel);
                std::swap_ranges(front, front + bytes, back);
            }
            return;
        }
    }
}

CardResult extractCard(const CardFrames &frames, CardLevel level, const CardOutput &output) {
    if (output.front == nullptr || output.back == nullptr) return {};
    const CardPlan plan = planCard(frames, level, output.capacity);
    writeCardFace(frames, plan, CardSide::Front, output.front);
    writeCardFace(frames, plan, CardSide::Back, output.back);
    return plan.result;
}

}  // namespace rlx::imaging
