// CardEdges.cpp: backdrop and ground levels, edge scans from the four borders, rectangle fit.
#include "imaging/CardEdges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "imaging/LineFit.h"
#include "rlx420.h"

namespace rlx::imaging {
namespace {

// Anything smaller than this on either side is dust or a torn scrap, not a card.
constexpr double kMinCardMm = 20.0;
// A card cut at the frame's border counts from this much on: a jam right at the start of the
// travel must not pass for an empty feed.
constexpr double kMinCutCardMm = 5.0;
// The card's edge is where the frame first rises clearly above the backdrop: this many times
// the backdrop's own noise, and never less than kMinEdgeStep levels, so that a dark card (a bank
// card's navy ground, a header or a photo running to the edge) is found as well as a white one.
constexpr double kEdgeNoiseFactor = 6.0;
constexpr int kMinEdgeStep = 10;
// A card whose edges are found point their lines within this of a common angle.
constexpr double kMaxEdgeDisagreementDeg = 1.5;
// Points farther than this from an edge's line are print or a neighbouring edge.
constexpr double kEdgeTolerancePx = 1.5;
// A corner this far outside the frame is still a whole card (a touch of the channel's side);
// farther, the card is cut.
constexpr double kCornerSlackPx = 1.5;
// ID-1 (payment, identity, driving-licence cards), short side across the channel.
constexpr double kId1WidthMm = RLX420_ID1_SHORT_MM;
constexpr double kId1HeightMm = RLX420_ID1_LONG_MM;
constexpr double kSnapToleranceMm = 0.2;

/// Both faces as one: the brighter of the front and the mirrored back, so that the card's edge
/// shows wherever either face is light at it; a face without its other side (a photo of one
/// side of a card) is the front alone.
class CombinedFaces {
public:
    CombinedFaces(const FaceView &front, const FaceView *back) : front_(front), back_(back) {}
    int width() const { return front_.width; }
    int height() const { return front_.height; }
    int at(int x, int y) const {
        const int own = front_.lightness(x, y);
        return back_ ? std::max(own, back_->lightness(front_.width - 1 - x, y)) : own;
    }

private:
    const FaceView &front_;
    const FaceView *back_;
};

struct Levels {
    int backdrop = 0;
    double noise = 0;  ///< the backdrop's spread (its standard deviation)
    int ground = 0;    ///< the card's light ground, for the cues
};

Levels measureLevels(const CombinedFaces &faces, int dpi) {
    // A sparse grid is plenty for a histogram and keeps this pass off the frame's full size.
    const int step = std::max(1, dpi / 150);
    std::array<std::uint32_t, 256> histogram{};
    std::uint32_t count = 0;
    for (int y = 0; y < faces.height(); y += step)
        for (int x = 0; x < faces.width(); x += step) {
            ++histogram[static_cast<std::size_t>(faces.at(x, y))];
            ++count;
        }
    auto percentile = [&](double fraction) {
        const auto wanted = static_cast<std::uint32_t>(fraction * count);
        std::uint32_t seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += histogram[static_cast<std::size_t>(v)];
            if (seen > wanted) return v;
        }
        return 255;
    };
    // Some tens of lines of every frame are backdrop, so its darkest few percent are backdrop
    // even when the card's ground is dark: the backdrop's level is the commonest value there,
    // and its noise the spread below that level, where no card pixel can be.
    const int darkest = percentile(0.05);
    int backdrop = 0;
    for (int v = 0; v <= darkest; ++v)
        if (histogram[static_cast<std::size_t>(v)] > histogram[static_cast<std::size_t>(backdrop)])
            backdrop = v;
    double squares = 0;
    std::uint32_t below = 0;
    for (int v = 0; v <= backdrop; ++v) {
        const double d = backdrop - v;
        squares += d * d * histogram[static_cast<std::size_t>(v)];
        below += histogram[static_cast<std::size_t>(v)];
    }
    const double noise = below > 0 ? std::sqrt(squares / below) : 0.0;
    // The card's ground is the bulk of the light part; when the light part is small (a sliver
    // of a jammed card, a scrap), its top percent.
    int ground = percentile(0.90);
    if (ground - backdrop < 2 * kMinEdgeStep) ground = percentile(0.99);
    return {backdrop, noise, ground};
}

/// One scan from a border inwards along a row or column: sample(i) is the lightness at
/// distance i from the border.
struct ScanResult {
    bool found = false;
    bool touching = false;  ///< light right at the border: the card runs out of the frame
    double distance = 0;    ///< sub-pixel distance of the edge from the border
};

template <class Sample>
ScanResult scanFromBorder(const Sample &sample, int length, int threshold, int backdrop) {
    ScanResult result;
    // Three light pixels in a row: the backdrop's noise never makes that, a card always does.
    int start = -1;
    for (int i = 0; i + 2 < length; ++i)
        if (sample(i) >= threshold && sample(i + 1) >= threshold && sample(i + 2) >= threshold) {
            start = i;
            break;
        }
    if (start < 0) return result;
    result.found = true;
    if (start == 0) {
        result.touching = true;
        return result;
    }
    // The edge is where the profile crosses halfway between the local backdrop and the local
    // card, so a darker ground or print near the edge does not shift it.
    int inner = 0;
    for (int i = start; i < std::min(length, start + 4); ++i) inner = std::max(inner, sample(i));
    const int outer = start >= 2 ? std::min(sample(start - 2), sample(start - 1)) : backdrop;
    const double mid = (inner + outer) / 2.0;
    int k = std::max(1, start - 1);
    while (k < start && sample(k) < mid) ++k;
    while (k > 1 && sample(k - 1) >= mid) --k;
    const double below = sample(k - 1), above = sample(k);
    const double fraction =
        above > below ? std::clamp((mid - below) / (above - below), 0.0, 1.0) : 0.5;
    // Pixel k - 1 has its centre at k - 0.5 from the border.
    result.distance = (k - 0.5) + fraction;
    return result;
}

struct EdgeScan {
    std::vector<EdgePoint> points;
    std::vector<EdgePoint> atBorder;  ///< the scans that began at the border, as points on it
    int found = 0;                    ///< scans that met the card
    int touching = 0;                 ///< of those, scans where the card began at the border
    double nearest = 0, farthest = 0;
};

void record(EdgeScan &edge, const ScanResult &r, double t, double s, double border) {
    if (!r.found) return;
    if (edge.found == 0) edge.nearest = edge.farthest = t;
    edge.nearest = std::min(edge.nearest, t);
    edge.farthest = std::max(edge.farthest, t + 1);
    ++edge.found;
    if (r.touching) {
        ++edge.touching;
        edge.atBorder.push_back({t, border});
    } else {
        edge.points.push_back({t, s});
    }
}

/// A cut edge: the card begins at the border in most scans. A card that only touches the
/// border (the channel leaves an ID-1 card a few pixels of play) still has most of its edge
/// inside, and its corners are checked against the frame once the rectangle is known.
bool runsOut(const EdgeScan &edge) {
    return edge.touching > edge.found / 2;
}

double angleDegrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

CardLocation locate(const CombinedFaces &faces, int dpi) {
    CardLocation location;
    const int width = faces.width(), height = faces.height();
    const Levels levels = measureLevels(faces, dpi);
    location.backdropLevel = levels.backdrop;
    location.groundLevel = levels.ground;
    const int threshold =
        levels.backdrop +
        std::max(kMinEdgeStep, static_cast<int>(std::ceil(kEdgeNoiseFactor * levels.noise)));
    location.edgeThreshold = threshold;

    EdgeScan left, right, top, bottom;
    for (int y = 0; y < height; ++y) {
        const double t = y + 0.5;
        const auto fromLeft = [&](int i) { return faces.at(i, y); };
        const ScanResult l = scanFromBorder(fromLeft, width, threshold, levels.backdrop);
        record(left, l, t, l.distance, 0);
        if (!l.found) continue;
        const auto fromRight = [&](int i) { return faces.at(width - 1 - i, y); };
        const ScanResult r = scanFromBorder(fromRight, width, threshold, levels.backdrop);
        record(right, r, t, width - r.distance, width);
    }
    for (int x = 0; x < width; ++x) {
        const double t = x + 0.5;
        const auto fromTop = [&](int i) { return faces.at(x, i); };
        const ScanResult u = scanFromBorder(fromTop, height, threshold, levels.backdrop);
        record(top, u, t, u.distance, 0);
        if (!u.found) continue;
        const auto fromBottom = [&](int i) { return faces.at(x, height - 1 - i); };
        const ScanResult d = scanFromBorder(fromBottom, height, threshold, levels.backdrop);
        record(bottom, d, t, height - d.distance, height);
    }

    // The channel's walls guide the card, so a side that runs along a wall is no cut: the card
    // lies against it (an ID-1 card has a few pixels of play) and its edge is the frame's border.
    // Only the frame's ends cut a card; a light region reaching both walls is still cut.
    auto againstWall = [](EdgeScan &side, const EdgeScan &other) {
        if (!runsOut(side) || runsOut(other) || other.points.empty()) return;
        side.points.insert(side.points.end(), side.atBorder.begin(), side.atBorder.end());
        side.touching = 0;
    };
    againstWall(left, right);
    againstWall(right, left);

    const double pxPerMm = dpi / kMmPerInch;
    const double minSidePx = kMinCardMm * pxPerMm;
    const bool cut = runsOut(left) || runsOut(right) || runsOut(top) || runsOut(bottom);
    // A card cut by the frame may show only a sliver; anything else this small is a scrap.
    const double minVisiblePx = (cut ? kMinCutCardMm : kMinCardMm) * pxPerMm;
    if (left.found < minVisiblePx || top.found < minVisiblePx) return location;

    // The light region's extent, for a crop when no whole rectangle can be had.
    auto extent = [](const EdgeScan &edge, bool low, int border, int limit) {
        if (runsOut(edge) || edge.points.empty()) return border;
        double v = edge.points.front().s;
        for (const EdgePoint &p : edge.points) v = low ? std::min(v, p.s) : std::max(v, p.s);
        return std::clamp(static_cast<int>(low ? std::floor(v) : std::ceil(v)), 0, limit);
    };
    // Cut only when an edge really runs out of the frame; a light region that lies whole inside
    // it and still makes no card's rectangle is something else.
    location.status = cut ? CardStatus::Partial : CardStatus::NoRectangle;
    location.x0 = extent(left, true, 0, width);
    location.x1 = extent(right, false, width, width);
    location.y0 = extent(top, true, 0, height);
    location.y1 = extent(bottom, false, height, height);
    location.x1 = std::clamp(location.x1, location.x0 + 1, width);
    location.y1 = std::clamp(location.y1, location.y0 + 1, height);
    if (cut) return location;

    // Each edge must be found along a good part of the card's side.
    const int minAlong = static_cast<int>(0.25 * left.found);
    const int minAcross = static_cast<int>(0.25 * top.found);
    const LineFit l = fitEdgeLine(left.points, kEdgeTolerancePx, minAlong);
    const LineFit r = fitEdgeLine(right.points, kEdgeTolerancePx, minAlong);
    const LineFit u = fitEdgeLine(top.points, kEdgeTolerancePx, minAcross);
    const LineFit d = fitEdgeLine(bottom.points, kEdgeTolerancePx, minAcross);
    if (!l.ok || !r.ok || !u.ok || !d.ok) return location;

    // Side edges give x = a + b y, top and bottom y = a + b x; a clockwise turn tilts the
    // sides' x back as y grows and the top's y down as x grows.
    struct Estimate {
        double angle, weight;
    };
    auto weight = [](const LineFit &f) {
        const double span = f.lastT - f.firstT;
        return f.inliers * span * span;
    };
    const std::array<Estimate, 4> estimates{{{-std::atan(l.slope), weight(l)},
                                             {-std::atan(r.slope), weight(r)},
                                             {std::atan(u.slope), weight(u)},
                                             {std::atan(d.slope), weight(d)}}};
    double sum = 0, weights = 0;
    for (const Estimate &e : estimates) {
        sum += e.angle * e.weight;
        weights += e.weight;
    }
    if (weights <= 0) return location;
    const double angle = sum / weights;
    for (const Estimate &e : estimates)
        if (std::abs(angleDegrees(e.angle - angle)) > kMaxEdgeDisagreementDeg) return location;

    auto corner = [](const LineFit &side, const LineFit &end) {
        const double x =
            (side.intercept + side.slope * end.intercept) / (1 - side.slope * end.slope);
        return CardPoint{x, end.intercept + end.slope * x};
    };
    const CardPoint tl = corner(l, u), tr = corner(r, u), br = corner(r, d), bl = corner(l, d);
    const double c = std::cos(angle), s = std::sin(angle);
    CardRect rect;
    rect.angleRad = angle;
    rect.centreX = (tl.x + tr.x + br.x + bl.x) / 4;
    rect.centreY = (tl.y + tr.y + br.y + bl.y) / 4;
    rect.width = ((tr.x + br.x - tl.x - bl.x) * c + (tr.y + br.y - tl.y - bl.y) * s) / 2;
    rect.height = ((bl.y + br.y - tl.y - tr.y) * c - (bl.x + br.x - tl.x - tr.x) * s) / 2;
    if (rect.width < minSidePx || rect.height < minSidePx) return location;
    for (const CardPoint &p : frontCorners(rect))
        if (p.x < -kCornerSlackPx || p.y < -kCornerSlackPx || p.x > width + kCornerSlackPx ||
            p.y > height + kCornerSlackPx)
            return location;
    if (std::abs(rect.width / pxPerMm - kId1WidthMm) <= kSnapToleranceMm &&
        std::abs(rect.height / pxPerMm - kId1HeightMm) <= kSnapToleranceMm) {
        rect.width = kId1WidthMm * pxPerMm;
        rect.height = kId1HeightMm * pxPerMm;
    }

    location.status = CardStatus::Found;
    location.rect = rect;
    double minX = width, minY = height, maxX = 0, maxY = 0;
    for (const CardPoint &p : frontCorners(rect)) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    location.x0 = std::clamp(static_cast<int>(std::floor(minX)), 0, width - 1);
    location.y0 = std::clamp(static_cast<int>(std::floor(minY)), 0, height - 1);
    location.x1 = std::clamp(static_cast<int>(std::ceil(maxX)), location.x0 + 1, width);
    location.y1 = std::clamp(static_cast<int>(std::ceil(maxY)), location.y0 + 1, height);
    return location;
}

}  // namespace

CardLocation locateCard(const FaceView &front, const FaceView &back, int dpi) {
    return locate(CombinedFaces(front, &back), dpi);
}

CardLocation locateCard(const FaceView &face, int dpi) {
    return locate(CombinedFaces(face, nullptr), dpi);
}

}  // namespace rlx::imaging
