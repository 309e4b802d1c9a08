// PrintCues.cpp: a face's letters found as ink components, strung into lines, and read for
// which side of them is up; the zone's lines among them (the barcodes: BarcodeCues.cpp).
#include "imaging/PrintCues.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/Median.h"

namespace rlx::imaging {

using core::median;
namespace {

// Ink is found against its own neighbourhood: blocks of this size, each thresholded halfway
// between the darkest and lightest of its 3 x 3 blocks, and only where they differ this much
// (a security ground's fine pattern differs less than print does).
constexpr double kInkBlockMm = 2.0;
constexpr int kMinInkContrast = 40;
// A letter's box: no taller or wider than this, its longer side at least this (dots, accents
// and specks are left out: they say nothing of the line).
constexpr double kMaxGlyphMm = 7.0;
constexpr double kMinGlyphMm = 0.6;
constexpr double kMinStrokeMm = 0.1;
// Letters of one word: side by side, sharing most of their height, with a gap below this
// share of the taller one's height.
constexpr double kMaxLetterGap = 0.7;
constexpr double kMinSharedHeight = 0.45;
// A glyph's top or bottom is on its line's when within this share of the line's height.
constexpr double kAlignTolerance = 0.12;
// The zone: OCR-B at ten characters an inch, 2 to 3.6 mm tall, 20 characters a line at least
// (30 on TD1, 36 on TD2 and the French card, 44 on passports).
constexpr double kMrzPitchMm = 2.54;
constexpr double kMrzPitchToleranceMm = 0.35;
constexpr double kMrzMinHeightMm = 1.6;
constexpr double kMrzMaxHeightMm = 3.8;
constexpr int kMrzMinCharacters = 20;

int luminance(const FaceView &face, int x, int y) {
    const std::uint8_t *p =
        face.pixels + (static_cast<std::size_t>(y) * face.width + x) * face.bytesPerPixel;
    if (face.bytesPerPixel == 1) return p[0];
    return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
}

struct Box {
    double x0, y0, x1, y1;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

/// The ink mask's connected components (8-neighbours), from runs of ink row by row.
std::vector<Box> inkComponents(const SampledFace &mask) {
    struct Run {
        int y, x0, x1;  // [x0, x1)
    };
    std::vector<Run> runs;
    std::vector<int> parent;
    auto find = [&](int a) {
        while (parent[static_cast<std::size_t>(a)] != a) {
            parent[static_cast<std::size_t>(a)] =
                parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(a)])];
            a = parent[static_cast<std::size_t>(a)];
        }
        return a;
    };
    std::size_t previousBegin = 0, previousEnd = 0;
    for (int y = 0; y < mask.height; ++y) {
        const std::size_t begin = runs.size();
        for (int x = 0; x < mask.width;) {
            if (!mask.at(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < mask.width && mask.at(x, y)) ++x;
            runs.push_back({y, start, x});
            parent.push_back(static_cast<int>(runs.size() - 1));
        }
        // Join each run with the previous row's runs it touches, diagonals included.
        std::size_t k = previousBegin;
        for (std::size_t n = begin; n < runs.size(); ++n) {
            while (k < previousEnd && runs[k].x1 < runs[n].x0) ++k;
            for (std::size_t m = k; m < previousEnd && runs[m].x0 <= runs[n].x1; ++m) {
                const int a = find(static_cast<int>(n)), b = find(static_cast<int>(m));
                if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
            }
        }
        previousBegin = begin;
        previousEnd = runs.size();
    }
    std::vector<int> boxOf(runs.size(), -1);
    std::vector<Box> boxes;
    for (std::size_t n = 0; n < runs.size(); ++n) {
        const auto root = static_cast<std::size_t>(find(static_cast<int>(n)));
        const Run &r = runs[n];
        if (boxOf[root] < 0) {
            boxOf[root] = static_cast<int>(boxes.size());
            boxes.push_back({static_cast<double>(r.x0), static_cast<double>(r.y),
                             static_cast<double>(r.x1), r.y + 1.0});
            continue;
        }
        Box &b = boxes[static_cast<std::size_t>(boxOf[root])];
        b.x0 = std::min(b.x0, static_cast<double>(r.x0));
        b.x1 = std::max(b.x1, static_cast<double>(r.x1));
        b.y1 = std::max(b.y1, r.y + 1.0);
    }
    return boxes;
}

/// Marks ink (1) and ground (0) in place.
void markInk(SampledFace &face) {
    const int block = std::max(4, static_cast<int>(std::lround(kInkBlockMm * face.pxPerMm)));
    const int blocksX = (face.width + block - 1) / block,
              blocksY = (face.height + block - 1) / block;
    std::vector<std::uint8_t> low(static_cast<std::size_t>(blocksX) * blocksY, 255),
        high(low.size(), 0);
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x) {
            const std::size_t b = static_cast<std::size_t>(y / block) * blocksX + x / block;
            const std::uint8_t v = face.at(x, y);
            low[b] = std::min(low[b], v);
            high[b] = std::max(high[b], v);
        }
    std::vector<int> threshold(low.size(), -1);
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx) {
            int lo = 255, hi = 0;
            for (int ny = std::max(0, by - 1); ny <= std::min(blocksY - 1, by + 1); ++ny)
                for (int nx = std::max(0, bx - 1); nx <= std::min(blocksX - 1, bx + 1); ++nx) {
                    const std::size_t n = static_cast<std::size_t>(ny) * blocksX + nx;
                    lo = std::min<int>(lo, low[n]);
                    hi = std::max<int>(hi, high[n]);
                }
            if (hi - lo >= kMinInkContrast)
                threshold[static_cast<std::size_t>(by) * blocksX + bx] = (lo + hi) / 2;
        }
    // Print is the smaller part of its neighbourhood: dark letters on a light ground, light
    // ones on a dark ground (a bank card's, a header's).
    std::vector<std::uint32_t> dark(low.size(), 0), counted(low.size(), 0);
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x) {
            const std::size_t b = static_cast<std::size_t>(y / block) * blocksX + x / block;
            if (threshold[b] < 0) continue;
            ++counted[b];
            if (face.at(x, y) < threshold[b]) ++dark[b];
        }
    std::vector<std::int8_t> inkIsDark(low.size(), 1);
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx) {
            std::uint64_t d = 0, n = 0;
            for (int ny = std::max(0, by - 1); ny <= std::min(blocksY - 1, by + 1); ++ny)
                for (int nx = std::max(0, bx - 1); nx <= std::min(blocksX - 1, bx + 1); ++nx) {
                    const std::size_t k = static_cast<std::size_t>(ny) * blocksX + nx;
                    d += dark[k];
                    n += counted[k];
                }
            inkIsDark[static_cast<std::size_t>(by) * blocksX + bx] = 2 * d <= n ? 1 : 0;
        }
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x) {
            const std::size_t b = static_cast<std::size_t>(y / block) * blocksX + x / block;
            const int t = threshold[b];
            std::uint8_t &v = face.pixels[static_cast<std::size_t>(y) * face.width + x];
            v = t >= 0 && (v < t) == (inkIsDark[b] != 0) ? 1 : 0;
        }
}

/// The glyphs turned clockwise by a quarter (a face of \p height rows): lines that ran down
/// the face run across it afterwards.
std::vector<Box> turnedQuarter(const std::vector<Box> &glyphs, double height) {
    std::vector<Box> turned;
    turned.reserve(glyphs.size());
    for (const Box &g : glyphs) turned.push_back({height - g.y1, g.x0, height - g.y0, g.x1});
    return turned;
}

/// Glyphs turned half a turn in a face of width x height.
std::vector<Box> turnedHalf(const std::vector<Box> &glyphs, double width, double height) {
    std::vector<Box> turned;
    turned.reserve(glyphs.size());
    for (const Box &g : glyphs)
        turned.push_back({width - g.x1, height - g.y1, width - g.x0, height - g.y0});
    return turned;
}

/// A run of letters side by side, left to right.
struct Line {
    std::vector<std::size_t> glyphs;
    Box box{};
    double top = 0, bottom = 0;  ///< the medians of its glyphs' tops and bottoms
};

/// Strings glyphs whose boxes lie side by side into lines running across.
std::vector<Line> stringLines(const std::vector<Box> &glyphs) {
    double tallest = 0;
    for (const Box &g : glyphs) tallest = std::max(tallest, g.height());
    const double farthest = kMaxLetterGap * tallest;
    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return glyphs[a].x0 < glyphs[b].x0; });
    // Each glyph's nearest neighbour to the right that shares its line; a glyph taken by a
    // nearer one is not taken again.
    std::vector<int> next(glyphs.size(), -1), taken(glyphs.size(), 0);
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        const Box &a = glyphs[order[oi]];
        double best = 0;
        int bestIndex = -1;
        for (std::size_t oj = oi + 1; oj < order.size(); ++oj) {
            const Box &b = glyphs[order[oj]];
            const double tall = std::max(a.height(), b.height());
            const double shortest = std::min(a.height(), b.height());
            // Sorted by their left sides: none further on can be nearer than the tallest allows.
            if (b.x0 > a.x1 + farthest) break;
            const double gap = b.x0 - a.x1;
            if (gap < -0.3 * shortest || b.x1 <= a.x1) continue;
            const double shared = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            if (shared < kMinSharedHeight * shortest || shortest < 0.3 * tall) continue;
            if (gap > kMaxLetterGap * tall) continue;
            if (bestIndex < 0 || gap < best) {
                best = gap;
                bestIndex = static_cast<int>(order[oj]);
            }
        }
        if (bestIndex >= 0 && !taken[static_cast<std::size_t>(bestIndex)]) {
            next[order[oi]] = bestIndex;
            taken[static_cast<std::size_t>(bestIndex)] = 1;
        }
    }
    std::vector<Line> lines;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        if (taken[g] || next[g] < 0) continue;
        Line line;
        line.box = glyphs[g];
        for (int n = static_cast<int>(g); n >= 0; n = next[static_cast<std::size_t>(n)]) {
            const Box &b = glyphs[static_cast<std::size_t>(n)];
            line.glyphs.push_back(static_cast<std::size_t>(n));
            line.box = {std::min(line.box.x0, b.x0), std::min(line.box.y0, b.y0),
                        std::max(line.box.x1, b.x1), std::max(line.box.y1, b.y1)};
        }
        std::vector<double> tops, bottoms;
        for (std::size_t n : line.glyphs) {
            tops.push_back(glyphs[n].y0);
            bottoms.push_back(glyphs[n].y1);
        }
        line.top = median(tops);
        line.bottom = median(bottoms);
        lines.push_back(std::move(line));
    }
    return lines;
}

/// Whether the text, as the glyphs lie, reads upright (positive) or upside down (negative):
/// letters line up on their baseline, and lines start flush left.
double uprightScore(const std::vector<Box> &glyphs, const std::vector<Line> &lines) {
    double score = 0;
    for (const Line &line : lines) {
        if (line.glyphs.size() < 3) continue;
        const double tolerance = std::max(1.0, kAlignTolerance * (line.bottom - line.top));
        int onBase = 0, onTop = 0;
        for (std::size_t n : line.glyphs) {
            if (std::abs(glyphs[n].y1 - line.bottom) <= tolerance) ++onBase;
            if (std::abs(glyphs[n].y0 - line.top) <= tolerance) ++onTop;
        }
        score += onBase - onTop;
    }
    // Lines stacked in a column: their starts line up, their ends are ragged.
    for (std::size_t a = 0; a < lines.size(); ++a)
        for (std::size_t b = a + 1; b < lines.size(); ++b) {
            const Box &p = lines[a].box, &q = lines[b].box;
            const double tall = std::max(p.height(), q.height());
            if (std::abs((p.y0 + p.y1) - (q.y0 + q.y1)) / 2 > 3.5 * tall) continue;
            if (std::min(p.x1, q.x1) <= std::max(p.x0, q.x0)) continue;
            const double tolerance = 0.3 * std::min(p.height(), q.height());
            const bool starts = std::abs(p.x0 - q.x0) <= tolerance;
            const bool ends = std::abs(p.x1 - q.x1) <= tolerance;
            if (starts != ends) score += starts ? 2 : -2;
        }
    return score;
}

/// The zone's lines among \p lines, as the glyphs lie.
std::vector<const Line *> zoneLines(const std::vector<Box> &glyphs, const std::vector<Line> &lines,
                                    double pxPerMm) {
    std::vector<const Line *> zone;
    for (const Line &line : lines) {
        if (static_cast<int>(line.glyphs.size()) < kMrzMinCharacters) continue;
        const double height = (line.bottom - line.top) / pxPerMm;
        if (height < kMrzMinHeightMm || height > kMrzMaxHeightMm) continue;
        std::vector<double> pitches;
        for (std::size_t n = 1; n < line.glyphs.size(); ++n) {
            const Box &a = glyphs[line.glyphs[n - 1]], &b = glyphs[line.glyphs[n]];
            pitches.push_back(((b.x0 + b.x1) - (a.x0 + a.x1)) / 2 / pxPerMm);
        }
        if (std::abs(median(pitches) - kMrzPitchMm) > kMrzPitchToleranceMm) continue;
        zone.push_back(&line);
    }
    return zone;
}

/// What the glyphs say with their lines taken as running across: how many letters stand in
/// lines, whether they read upright (score above 0) or upside down, and where the zone is.
struct AxisReading {
    int lineGlyphs = 0;
    double score = 0;  ///< uprightScore() of the lines
    int zone = 0;
    double zoneAt = 0;  ///< the zone's middle, as a share of the face's height (1 at the bottom)
};

AxisReading readAxis(const std::vector<Box> &glyphs, double height, double pxPerMm) {
    AxisReading reading;
    const std::vector<Line> lines = stringLines(glyphs);
    for (const Line &line : lines)
        if (line.glyphs.size() >= 3) reading.lineGlyphs += static_cast<int>(line.glyphs.size());
    reading.score = uprightScore(glyphs, lines);
    const auto zone = zoneLines(glyphs, lines, pxPerMm);
    if (zone.size() >= 2 && zone.size() <= 3) {
        double middle = 0;
        for (const Line *line : zone) middle += (line->box.y0 + line->box.y1) / 2;
        reading.zone = static_cast<int>(zone.size());
        reading.zoneAt = middle / static_cast<double>(zone.size()) / height;
    }
    return reading;
}

// A PDF417's start and stop columns run its whole height alike in every row, each with one
// wide bar (8 and 7 modules of 0.2 to 0.4 mm): bars at least this tall (taller than a card's
// capitals: an ID-1 card's symbol holds tens of rows) and this wide, of one height at both
// ends, the symbol's rows between them at least this long and inked about half in every
// slice across them (a line of text has gaps between its words),
// where few columns run the symbol's height (a linear barcode's every bar does). The start's
// wide bar is outermost; the stop's has the stop's thin bars outside it (4 in 11 modules),
// which the gray shows when they are too fine for the mask.
constexpr double kStackedMinHeightMm = 6.0;
constexpr double kStackedMinBarMm = 0.8;
constexpr double kStackedMaxBarMm = 4.5;
constexpr double kStackedMinRowsMm = 10.0;
constexpr double kStackedSliceMm = 1.0;
constexpr double kStackedSliceInk = 0.15;
// Rows this far apart are other rows of codewords (each at least 3 modules tall), whose gray
// correlates at most this much.
constexpr double kStackedRowStepMm = 1.5;
constexpr double kStackedRowsAlike = 0.5;
// Outside the stop's wide bar, over this share of its width, its thin bars darken the gray by
// at least this share of the wide bar's contrast more than the start's quiet zone is (blurred
// past the mask, they still shade it).
constexpr double kStackedOuterShare = 1.4;
constexpr double kStackedThinShade = 0.04;

/// A bar running a stacked symbol's height: columns side by side whose longest ink runs alike.
struct TallBar {
    int x0 = 0, x1 = 0;  ///< [x0, x1)
    int y0 = 0, y1 = 0;  ///< the height its columns share
};

/// \p gray is the face before it became \p mask.
void findStackedSymbol(const std::vector<std::uint8_t> &gray, const SampledFace &mask,
                       PrintVotes &votes) {
    const int minRun = static_cast<int>(kStackedMinHeightMm * mask.pxPerMm);
    if (mask.height < minRun || mask.width < 8 || minRun < 2) return;
    // Each column's longest run of ink (a pixel's break in it bridged: a thin bar's blur).
    std::vector<int> top(static_cast<std::size_t>(mask.width), -1),
        bottom(static_cast<std::size_t>(mask.width), -1);
    for (int x = 0; x < mask.width; ++x) {
        const auto at = static_cast<std::size_t>(x);
        int start = -1, gapAt = -1;
        auto close = [&](int end) {
            if (start >= 0 && end - start >= minRun && end - start > bottom[at] - top[at]) {
                top[at] = start;
                bottom[at] = end;
            }
        };
        for (int y = 0; y < mask.height; ++y) {
            if (mask.at(x, y)) {
                if (start < 0) start = y;
                gapAt = -1;
            } else if (start >= 0) {
                if (gapAt >= 0) {
                    close(gapAt);
                    start = -1;
                    gapAt = -1;
                } else {
                    gapAt = y;
                }
            }
        }
        close(gapAt >= 0 ? gapAt : mask.height);
    }
    const auto isLong = [&](int x) { return top[static_cast<std::size_t>(x)] >= 0; };
    const double slack = std::max(2.0, 0.6 * mask.pxPerMm);
    std::vector<TallBar> bars;
    for (int x = 0; x < mask.width;) {
        if (!isLong(x)) {
            ++x;
            continue;
        }
        TallBar bar{x, x + 1, top[static_cast<std::size_t>(x)],
                    bottom[static_cast<std::size_t>(x)]};
        while (bar.x1 < mask.width && isLong(bar.x1) &&
               std::abs(top[static_cast<std::size_t>(bar.x1)] - bar.y0) <= slack &&
               std::abs(bottom[static_cast<std::size_t>(bar.x1)] - bar.y1) <= slack)
            ++bar.x1;
        const double widthMm = (bar.x1 - bar.x0) / mask.pxPerMm;
        if (widthMm >= kStackedMinBarMm && widthMm <= kStackedMaxBarMm) bars.push_back(bar);
        x = bar.x1;
    }
    // The share of the mask inked over columns [x0, x1) and rows [y0, y1), clipped to the face.
    const auto inked = [&](int x0, int x1, int y0, int y1) {
        x0 = std::max(0, x0), x1 = std::min(mask.width, x1);
        std::size_t ink = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y) ink += mask.at(x, y);
        const double area = static_cast<double>(std::max(0, x1 - x0)) * (y1 - y0);
        return area > 0 ? static_cast<double>(ink) / area : 0.0;
    };
    const double minRows = kStackedMinRowsMm * mask.pxPerMm;
    for (std::size_t a = 0; a < bars.size(); ++a) {
        const TallBar &left = bars[a];
        for (std::size_t b = a + 1; b < bars.size(); ++b) {
            const TallBar &right = bars[b];
            if (right.x0 - left.x1 < minRows) continue;
            if (std::abs(right.y0 - left.y0) > slack || std::abs(right.y1 - left.y1) > slack)
                continue;
            const int y0 = std::max(left.y0, right.y0), y1 = std::min(left.y1, right.y1);
            int tall = 0;
            for (int x = left.x1; x < right.x0; ++x) tall += isLong(x) ? 1 : 0;
            const double rows = inked(left.x1, right.x0, y0, y1);
            if (rows < 0.25 || rows > 0.8 || tall > 0.2 * (right.x0 - left.x1)) continue;
            const int slice = std::max(2, static_cast<int>(kStackedSliceMm * mask.pxPerMm));
            bool filled = true;
            for (int x = left.x1; x + slice <= right.x0 && filled; x += slice)
                filled = inked(x, x + slice, y0, y1) >= kStackedSliceInk;
            if (!filled) continue;
            // Its rows differ from one another, where a linear barcode's bars are the same all
            // the way down, however blurred: the gray of rows apart correlates little.
            const int step = std::max(1, static_cast<int>(kStackedRowStepMm * mask.pxPerMm));
            double likeness = 0;
            int pairs = 0;
            for (int y = y0 + step / 2; y + step < y1; y += step, ++pairs) {
                double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
                const int n = right.x0 - left.x1;
                for (int x = left.x1; x < right.x0; ++x) {
                    const double p = gray[static_cast<std::size_t>(y) * mask.width + x],
                                 q = gray[static_cast<std::size_t>(y + step) * mask.width + x];
                    sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
                }
                const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
                likeness += va > 0 && vb > 0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 1.0;
            }
            if (pairs == 0 || likeness / pairs > kStackedRowsAlike) continue;
            votes.stackedSymbol = true;
            // The stop's thin bars lie outside its wide bar; the start has its quiet zone there.
            const int inset = std::max(1, (y1 - y0) / 10);
            const auto shade = [&](int x0, int x1) {
                x0 = std::max(0, x0), x1 = std::min(mask.width, x1);
                double sum = 0;
                for (int y = y0 + inset; y < y1 - inset; ++y)
                    for (int x = x0; x < x1; ++x)
                        sum += gray[static_cast<std::size_t>(y) * mask.width + x];
                const double n = static_cast<double>(std::max(0, x1 - x0)) * (y1 - y0 - 2 * inset);
                return n > 0 ? sum / n : -1.0;
            };
            const auto band = [&](const TallBar &bar) {
                return std::max(
                    2, static_cast<int>(std::lround(kStackedOuterShare * (bar.x1 - bar.x0))));
            };
            const double outLeft = shade(left.x0 - band(left), left.x0),
                         outRight = shade(right.x1, right.x1 + band(right));
            const double wide = (shade(left.x0, left.x1) + shade(right.x0, right.x1)) / 2;
            const double contrast = std::max(outLeft, outRight) - wide;
            if (outLeft < 0 || outRight < 0 || contrast <= 0) return;
            // And the start's wide bar is a module wider than the stop's: the two must agree.
            const int wider = (left.x1 - left.x0) - (right.x1 - right.x0);
            if (wider > 0 && outLeft - outRight >= kStackedThinShade * contrast)
                votes.stacked[0] += 1;
            if (wider < 0 && outRight - outLeft >= kStackedThinShade * contrast)
                votes.stacked[2] += 1;
            return;
        }
    }
}

}  // namespace

void sampleFace(const FaceView &face, const FacePlacement &placement, double width, double height,
                int dpi, bool turned, SampledFace &out) {
    const double step = std::max(1.0, dpi / 225.0);
    out.width = std::max(1, static_cast<int>((turned ? height : width) / step));
    out.height = std::max(1, static_cast<int>((turned ? width : height) / step));
    out.pxPerMm = dpi / kMmPerInch / step;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    const FacePlacement &p = placement;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Turned a quarter clockwise, the face's left edge is the image's top.
            const double i = turned ? (y + 0.5) * step : (x + 0.5) * step;
            const double j = turned ? height - (x + 0.5) * step : (y + 0.5) * step;
            // Pixel centres sit at half-integers: bilinear between the four about the point.
            const double fx = p.origin.x + i * p.across.x + j * p.along.x - 0.5;
            const double fy = p.origin.y + i * p.across.y + j * p.along.y - 0.5;
            const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, face.width - 2);
            const int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, face.height - 2);
            const double ax = std::clamp(fx - x0, 0.0, 1.0), ay = std::clamp(fy - y0, 0.0, 1.0);
            const double top =
                luminance(face, x0, y0) * (1 - ax) + luminance(face, x0 + 1, y0) * ax;
            const double bottom =
                luminance(face, x0, y0 + 1) * (1 - ax) + luminance(face, x0 + 1, y0 + 1) * ax;
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                static_cast<std::uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
        }
}

double portraitAt(const SampledFace &face) {
    if (face.pixels.empty() || face.pxPerMm <= 0) return -1;
    // The ground is what most of a face is; the print's darkest is a low percentile.
    std::vector<int> histogram(256, 0);
    for (const std::uint8_t v : face.pixels) ++histogram[v];
    const std::size_t n = face.pixels.size();
    auto percentile = [&](double share) {
        std::size_t seen = 0;
        for (int v = 0; v < 256; ++v)
            if ((seen += histogram[v]) >= share * static_cast<double>(n)) return v;
        return 255;
    };
    const int ground = percentile(0.5), dark = percentile(0.03);
    if (ground - dark < 40) return -1;
    // A photo is off the ground both ways: skin and its backdrop may be lighter than a tinted
    // card.
    const int off = (ground - dark) * 3 / 10;
    // Cells of 2 mm, each dense when most of it is off the ground.
    const int cell = std::max(2, static_cast<int>(std::lround(2.0 * face.pxPerMm)));
    const int gw = face.width / cell, gh = face.height / cell;
    if (gw < 4 || gh < 4) return -1;
    std::vector<char> dense(static_cast<std::size_t>(gw) * gh, 0);
    for (int cy = 0; cy < gh; ++cy)
        for (int cx = 0; cx < gw; ++cx) {
            int count = 0;
            for (int y = cy * cell; y < (cy + 1) * cell; ++y)
                for (int x = cx * cell; x < (cx + 1) * cell; ++x)
                    count += std::abs(face.at(x, y) - ground) > off;
            dense[static_cast<std::size_t>(cy) * gw + cx] = 2 * count >= cell * cell;
        }
    // Each block of dense cells, 4-connected: a portrait is a solid one of a photo's size.
    const double cellMm = cell / face.pxPerMm;
    std::vector<int> stack;
    for (std::size_t start = 0; start < dense.size(); ++start) {
        if (dense[start] != 1) continue;
        int x0 = gw, x1 = 0, y0 = gh, y1 = 0, cells = 0;
        stack.assign(1, static_cast<int>(start));
        dense[start] = 2;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % gw, y = at / gw;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            ++cells;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto &[nx, ny] : next) {
                if (nx < 0 || ny < 0 || nx >= gw || ny >= gh) continue;
                char &d = dense[static_cast<std::size_t>(ny) * gw + nx];
                if (d == 1) {
                    d = 2;
                    stack.push_back(ny * gw + nx);
                }
            }
        }
        const double w = (x1 - x0 + 1) * cellMm, h = (y1 - y0 + 1) * cellMm;
        const double shorter = std::min(w, h), longer = std::max(w, h);
        const int box = (x1 - x0 + 1) * (y1 - y0 + 1);
        // The holder's portrait, not a ghost image, a hologram or a chip (see the header).
        if (shorter >= 18 && longer >= 24 && longer <= 45 && 10 * cells >= 6 * box)
            return (x0 + x1 + 1) / 2.0 / gw;
    }
    return -1;
}

PrintVotes readPrint(SampledFace &face) {
    PrintVotes votes;
    const std::vector<std::uint8_t> gray = face.pixels;
    markInk(face);
    findStackedSymbol(gray, face, votes);
    std::vector<Box> glyphs;
    const double maxPx = kMaxGlyphMm * face.pxPerMm, minPx = kMinGlyphMm * face.pxPerMm;
    const double strokePx = kMinStrokeMm * face.pxPerMm;
    for (const Box &b : inkComponents(face)) {
        const double longer = std::max(b.width(), b.height()),
                     shorter = std::min(b.width(), b.height());
        if (longer <= maxPx && longer >= minPx && shorter >= strokePx) glyphs.push_back(b);
    }
    if (glyphs.empty()) return votes;

    // Lines across the face as it lies (turn 0 or 2), or down it (turn 1 or 3).
    const double width = face.width, height = face.height;
    const std::vector<Box> quarter = turnedQuarter(glyphs, height);
    const AxisReading across = readAxis(glyphs, height, face.pxPerMm);
    const AxisReading down = readAxis(quarter, width, face.pxPerMm);
    // The zone is at the face's bottom, along its length.
    for (const auto &[reading, base] : {std::pair{&across, 0}, std::pair{&down, 1}}) {
        if (reading->zone == 0) continue;
        votes.mrzLines = std::max(votes.mrzLines, reading->zone);
        if (reading->zoneAt > 0.6) votes.mrz[base] += reading->zone;
        if (reading->zoneAt < 0.4) votes.mrz[base + 2] += reading->zone;
    }
    // The axis with more letters in lines; its score tells upright from upside down. The
    // score is read again upside down so that the two ways are measured alike (the pairing
    // of letters into lines runs left to right).
    const bool isAcross = across.lineGlyphs >= down.lineGlyphs;
    const AxisReading &chosen = isAcross ? across : down;
    if (chosen.lineGlyphs < 6 || 4 * std::min(across.lineGlyphs, down.lineGlyphs) >
                                     3 * std::max(across.lineGlyphs, down.lineGlyphs))
        return votes;
    const int base = isAcross ? 0 : 1;
    votes.textAxis = base;
    const std::vector<Box> &axisGlyphs = isAcross ? glyphs : quarter;
    const double w = isAcross ? width : height, h = isAcross ? height : width;
    const std::vector<Box> flipped = turnedHalf(axisGlyphs, w, h);
    const double upright = chosen.score;
    const double upsideDown = uprightScore(flipped, stringLines(flipped));
    const double score = (upright - upsideDown) / 2;
    if (score > 0) votes.text[base] = score;
    if (score < 0) votes.text[base + 2] = -score;
    return votes;
}

}  // namespace rlx::imaging
