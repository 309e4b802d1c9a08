// FeedFrames.cpp: drawing a placed card's two faces into the frames, over the noisy backdrop.
#include "sim/FeedFrames.h"

#include <algorithm>
#include <cmath>

#include "platform/Aside.h"
#include "sim/Scramble.h"

namespace rlx::sim {

namespace {
/// Front-frame offsets from the card's centre to front-design offsets from it: the inverse of
/// the card's placement (a rotation, mirrored when the card went in face down).
struct Inverse {
    double a, b, c, d;
};

Inverse inverseOf(const FedCard &card, const Canvas &design) {
    // Recover the placement from two corners: the design's x axis runs from corner 0 to 1, its
    // y axis from corner 0 to 3. Both are unit vectors scaled by the design's size.
    const auto corners = card.corners();
    const double w = design.width(), h = design.height();
    const double xx = (corners[1][0] - corners[0][0]) / w, xy = (corners[1][1] - corners[0][1]) / w;
    const double yx = (corners[3][0] - corners[0][0]) / h, yy = (corners[3][1] - corners[0][1]) / h;
    // The placement's columns are orthonormal: its inverse is its transpose.
    return {xx, xy, yx, yy};
}

/// Bilinear sample of \p face at (x, y) in pixel-centre coordinates, clamped to its edges.
void sample(const Canvas &face, double x, double y, float out[3]) {
    x = std::clamp(x, 0.0, face.width() - 1.0);
    y = std::clamp(y, 0.0, face.height() - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, face.width() - 1), y1 = std::min(y0 + 1, face.height() - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const std::uint8_t *r0 = face.row(y0), *r1 = face.row(y1);
    for (int k = 0; k < 3; ++k) {
        const float top = r0[3 * x0 + k] + fx * (r0[3 * x1 + k] - r0[3 * x0 + k]);
        const float bottom = r1[3 * x0 + k] + fx * (r1[3 * x1 + k] - r1[3 * x0 + k]);
        out[k] = top + fy * (bottom - top);
    }
}

/// Share of a pixel whose centre lies \p inside pixels inside an edge (negative: outside).
double coverage(double inside) {
    return std::clamp(inside + 0.5, 0.0, 1.0);
}

/// Noise of -kNoiseLevels..kNoiseLevels, peaked at 0 like a sensor's, per component.
int noise(std::uint32_t bits, int component) {
    const int shift = 4 * component;
    return static_cast<int>((bits >> shift) & 3u) + static_cast<int>((bits >> (shift + 2)) & 3u) -
           kNoiseLevels;
}

std::uint8_t toLevel(float value) {
    // The sensors reproduce 20..200 exactly through their calibration; so do the frames.
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value + 0.5f), 20, 200));
}

/// The part of the frames the card covers: its front design's inverse placement.
struct CardView {
    const Canvas *seen = nullptr;  ///< the face this sensor sees; nullptr: no card
    bool mirrored = false;         ///< the back is seen: across is mirrored on the design
    Inverse inverse{};
    double w = 0, h = 0;
    int firstRow = 0, endRow = 0;
};

CardView viewOf(const FedCard &card, bool upSensor) {
    CardView view;
    const DesignFaces *faces = card.faces();
    if (faces == nullptr) return view;
    // The up sensor sees the front unless the card went in face down, the down sensor the other.
    const bool seesFront = upSensor != faceDown(card.way);
    view.seen = seesFront ? &faces->front : &faces->back;
    view.mirrored = !seesFront;
    view.inverse = inverseOf(card, faces->front);
    view.w = faces->front.width();
    view.h = faces->front.height();
    double top = kCardLines, bottom = 0;
    for (const auto &corner : card.corners()) {
        top = std::min(top, corner[1]);
        bottom = std::max(bottom, corner[1]);
    }
    view.firstRow = std::clamp(static_cast<int>(std::floor(top)) - 1, 0, kCardLines);
    view.endRow = std::clamp(static_cast<int>(std::ceil(bottom)) + 1, 0, kCardLines);
    return view;
}

/// One frame: \p upSensor says which sensor's view (the back frame is mirrored across).
void drawFrame(Canvas &frame, const FedCard &card, bool upSensor,
               const std::atomic<bool> *stopped) {
    const CardView view = viewOf(card, upSensor);
    const Inverse &inv = view.inverse;
    const std::uint32_t salt = scramble(card.noiseSeed ^ (upSensor ? 0x5EEDu : 0xBAC4u));
    // The down sensor's column x looks at the point below front-frame column 1287 - x.
    const double step = upSensor ? 1.0 : -1.0;
    const double firstX = (upSensor ? 0.5 : kCardWidth - 0.5) - card.centreX;
    for (int y = 0; y < frame.height(); ++y) {
        if (stopped != nullptr && stopped->load(std::memory_order_relaxed)) return;
        std::uint8_t *pixel = frame.row(y);
        const bool cardRow = view.seen != nullptr && y >= view.firstRow && y < view.endRow;
        const double py = y + 0.5 - card.centreY;
        double u = inv.a * firstX + inv.b * py + view.w / 2;
        double v = inv.c * firstX + inv.d * py + view.h / 2;
        for (int x = 0; x < frame.width(); ++x, pixel += 3, u += inv.a * step, v += inv.c * step) {
            const std::uint32_t bits =
                scramble(salt ^ static_cast<std::uint32_t>(y * kCardWidth + x) * 0x9E3779B9u);
            const double cover =
                cardRow ? coverage(std::min(u, view.w - u)) * coverage(std::min(v, view.h - v)) : 0;
            if (cover <= 0) {
                // Backdrop and noise stay inside 20..200 as they are.
                for (int k = 0; k < 3; ++k)
                    pixel[k] = static_cast<std::uint8_t>(kBackdropLevel + noise(bits, k));
                continue;
            }
            // A back is the front turned over about its vertical axis.
            float printed[3];
            sample(*view.seen, (view.mirrored ? view.w - u : u) - 0.5, v - 0.5, printed);
            const auto share = static_cast<float>(cover);
            for (int k = 0; k < 3; ++k)
                pixel[k] = toLevel(share * printed[k] + (1 - share) * kBackdropLevel +
                                   static_cast<float>(noise(bits, k)));
        }
    }
}
}  // namespace

std::shared_ptr<const CardFaces> feedFrames(const FedCard &card, const std::atomic<bool> *stopped) {
    if (card.design == Design::Pattern)
        return std::shared_ptr<const CardFaces>(std::shared_ptr<const CardFaces>(), &builtInCard());
    auto frames = std::make_shared<CardFaces>(CardFaces{
        Canvas(kCardWidth, kCardLines, {kBackdropLevel, kBackdropLevel, kBackdropLevel}),
        Canvas(kCardWidth, kCardLines, {kBackdropLevel, kBackdropLevel, kBackdropLevel})});
    // The two sensors see the card at once; so the two frames are drawn at once, that a paced
    // unit's drawing keeps inside its motor's time.
    std::future<void> back =
        platform::runAside([&] { drawFrame(frames->back, card, false, stopped); });
    drawFrame(frames->front, card, true, stopped);
    back.get();
    return frames;
}

}  // namespace rlx::sim
