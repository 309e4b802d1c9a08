// ZoneFinder.cpp: where a card face holds a machine-readable zone, in any quarter turn.
//
// The face is thresholded against its local mean and cut into connected components once.
// In each quarter turn, components of a character's size that share a baseline and follow
// each other at one pitch make a line; two or three lines of the same length one above the
// other make a zone.
#include "reading/ZoneFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/Median.h"

namespace rlx::reading {

using core::median;

namespace {

// Ink is what is darker than this share of its surroundings' mean gray.
constexpr double kDarkShare = 0.72;

struct TurnedBox {
    double u0, v0, u1, v1;
    double uc() const { return (u0 + u1) / 2; }
    double vc() const { return (v0 + v1) / 2; }
    double w() const { return u1 - u0; }
    double h() const { return v1 - v0; }
};

// The steepest slant a zone's line is taken to have (about 3 degrees); past it the finder's
// grouping of components into lines would not have held it together anyway.
constexpr double kSteepest = 0.05;

/// The straight line through the feet of \p boxes picked by \p feet: its height at \p middle
/// and its slope. The fillers may be as tall as the characters but stand a little above the
/// baseline, and may be most of a line: the line starts level through the lowest ends, then is
/// fitted by least squares to the feet within \p tolerance of it, a few times over, so that a
/// slant is followed from the low end along the whole line. Feet over less than a third of
/// \p length tell no slant.
std::pair<double, double> baselineOf(const std::vector<TurnedBox> &boxes,
                                     const std::vector<std::size_t> &feet, double middle,
                                     double length, double tolerance) {
    std::vector<double> ends;
    for (std::size_t k : feet) ends.push_back(boxes[k].v1);
    if (ends.empty()) return {0, 0};
    std::sort(ends.begin(), ends.end());
    double bottom = ends[ends.size() * 9 / 10], slope = 0;
    for (int pass = 0; pass < 4; ++pass) {
        double n = 0, su = 0, sv = 0, suu = 0, suv = 0;
        double first = 1e300, last = -1e300;
        std::vector<double> level;
        for (std::size_t k : feet) {
            const double u = boxes[k].uc() - middle, v = boxes[k].v1;
            if (std::abs(v - (bottom + slope * u)) > tolerance) continue;
            n += 1, su += u, sv += v, suu += u * u, suv += u * v;
            first = std::min(first, u), last = std::max(last, u);
            level.push_back(v - slope * u);
        }
        if (n < 1) break;
        const double denominator = n * suu - su * su;
        const double b = n >= 5 && denominator > 0 ? (n * suv - su * sv) / denominator : 0;
        // The first run, level through the lowest ends, may hold only the low end of a
        // slanting line; the fit then reaches further along it.
        if ((pass > 0 && last - first < length / 3) || std::abs(b) >= kSteepest) {
            // Too short a run to tell a slant: level, through the feet found.
            bottom = median(level);
            break;
        }
        slope = b;
        bottom = (sv - slope * su) / n;
    }
    return {bottom, slope};
}

std::vector<ZoneLine> gridLines(const std::vector<TurnedBox> &boxes, double mm) {
    std::vector<TurnedBox> sorted = boxes;
    std::sort(sorted.begin(), sorted.end(),
              [](const TurnedBox &a, const TurnedBox &b) { return a.vc() < b.vc(); });
    struct Cluster {
        double vcSum = 0, hSum = 0;
        std::vector<TurnedBox> members;
        double vc() const { return vcSum / members.size(); }
        double h() const { return hSum / members.size(); }
    };
    std::vector<Cluster> clusters;
    for (const TurnedBox &box : sorted) {
        Cluster *home = nullptr;
        for (auto c = clusters.rbegin(); c != clusters.rend(); ++c) {
            if (box.vc() - c->vc() > 3 * mm) break;
            if (std::abs(box.vc() - c->vc()) < 0.3 * std::max(box.h(), c->h())) {
                home = &*c;
                break;
            }
        }
        if (!home) {
            clusters.emplace_back();
            home = &clusters.back();
        }
        home->vcSum += box.vc();
        home->hSum += box.h();
        home->members.push_back(box);
    }
    std::vector<ZoneLine> lines;
    for (Cluster &cluster : clusters) {
        auto &m = cluster.members;
        if (m.size() < 20) continue;
        std::sort(m.begin(), m.end(),
                  [](const TurnedBox &a, const TurnedBox &b) { return a.uc() < b.uc(); });
        std::vector<double> steps;
        for (std::size_t i = 1; i < m.size(); ++i) steps.push_back(m[i].uc() - m[i - 1].uc());
        const double step = median(steps);
        if (step < 1.2 * mm || step > 4 * mm) continue;
        // Runs of the line at that pitch, split at wider gaps: a gap of one cell is a
        // character faint or broken enough to leave no component of its size, not the end.
        std::size_t begin = 0;
        for (std::size_t i = 1; i <= m.size(); ++i) {
            if (i < m.size() && m[i].uc() - m[i - 1].uc() < 2.6 * step) continue;
            const std::size_t count = i - begin;
            if (count >= 20) {
                std::vector<double> near;
                for (std::size_t k = begin + 1; k < i; ++k) {
                    const double d = m[k].uc() - m[k - 1].uc();
                    if (d > 0.6 * step && d < 1.4 * step) near.push_back(d);
                }
                double pitch = median(near);
                // Least squares of centre against place on the grid.
                double su = 0, si = 0, sii = 0, siu = 0;
                int last = 0;
                std::vector<int> places;
                for (std::size_t k = begin; k < i; ++k) {
                    const int place =
                        static_cast<int>(std::lround((m[k].uc() - m[begin].uc()) / pitch));
                    places.push_back(place);
                    last = place;
                    su += m[k].uc(), si += place, sii += double(place) * place,
                        siu += place * m[k].uc();
                }
                const double n = static_cast<double>(count);
                const double denominator = n * sii - si * si;
                if (denominator > 0) {
                    pitch = (n * siu - si * su) / denominator;
                }
                const double u0 = (su - pitch * si) / n;
                const int cells = last + 1;
                places.erase(std::unique(places.begin(), places.end()), places.end());
                if ((cells == 30 || cells == 36) && places.size() >= 0.75 * cells) {
                    // The full-height characters (letters, digits) against the fillers: the
                    // tallest, and those near them. A rough size; the reading refines it.
                    std::vector<double> heights;
                    for (std::size_t k = begin; k < i; ++k) heights.push_back(m[k].h());
                    std::sort(heights.begin(), heights.end());
                    const double tall = heights[heights.size() * 95 / 100];
                    // The baseline: where letters and digits end (the fillers, shorter,
                    // stand above it), a straight line through their feet: a zone printed or
                    // scanned at a slant is lower at one end than at the other.
                    ZoneLine line{cells, u0, pitch, 0, 0, 0, std::vector<double>(cells, 0.0)};
                    const double middle = u0 + 0.5 * (cells - 1) * pitch;
                    std::vector<std::size_t> feet;
                    for (std::size_t k = begin; k < i; ++k)
                        if (m[k].h() > 0.8 * tall) feet.push_back(k);
                    const auto [bottom, slope] =
                        baselineOf(m, feet, middle, (cells - 1) * pitch, 0.05 * tall);
                    line.bottom = bottom;
                    line.slope = slope;
                    std::vector<double> tops;
                    for (std::size_t k : feet)
                        if (std::abs(m[k].v1 - line.bottomAt(m[k].uc())) < 0.05 * tall)
                            tops.push_back(m[k].v0 - slope * (m[k].uc() - middle));
                    line.top = median(tops);
                    for (std::size_t k = begin; k < i; ++k) {
                        const int place = static_cast<int>(std::lround((m[k].uc() - u0) / pitch));
                        if (place >= 0 && place < cells) line.cellHeights[place] = m[k].h();
                    }
                    lines.push_back(std::move(line));
                }
            }
            begin = i;
        }
    }
    std::sort(lines.begin(), lines.end(),
              [](const ZoneLine &a, const ZoneLine &b) { return a.bottom < b.bottom; });
    return lines;
}

/// The line a zone's grid puts \p steps lines below \p from (above, for fewer than 0), spaced
/// as \p from and \p next are: where a third line must stand that its components did not show
/// (cut by the card's edge, run into a border or a picture).
ZoneLine lineOnGrid(const ZoneLine &from, const ZoneLine &next, int steps) {
    ZoneLine line = from;
    const double spacing = next.bottom - from.bottom;
    line.u0 = from.u0 + steps * (next.u0 - from.u0);
    line.pitch = (from.pitch + next.pitch) / 2;
    line.top = from.top + steps * spacing;
    line.bottom = from.bottom + steps * spacing;
    line.cellHeights.assign(from.cellHeights.size(), 0.0);
    return line;
}

/// The line halfway between \p a and \p b on their grid.
ZoneLine middleLine(const ZoneLine &a, const ZoneLine &b) {
    ZoneLine line = a;
    line.u0 = (a.u0 + b.u0) / 2;
    line.pitch = (a.pitch + b.pitch) / 2;
    line.top = (a.top + b.top) / 2;
    line.bottom = (a.bottom + b.bottom) / 2;
    line.slope = (a.slope + b.slope) / 2;
    line.cellHeights.assign(a.cellHeights.size(), 0.0);
    return line;
}

/// Lines that stand one above the other as a zone does; two lines of 30 found alone stand for
/// a three-line zone whose third line is sought on their grid, above and below, within
/// \p height.
std::vector<std::vector<ZoneLine>> zonesOf(const std::vector<ZoneLine> &lines, double height) {
    std::vector<std::vector<ZoneLine>> zones;
    // Lines of one zone, \p steps line spacings apart.
    auto spaced = [](const ZoneLine &a, const ZoneLine &b, int steps) {
        const double height = a.bottom - a.top;
        const double gap = (b.bottom - a.bottom) / steps;
        return a.cells == b.cells && std::abs(a.pitch - b.pitch) < 0.08 * a.pitch &&
               std::abs(a.u0 - b.u0) < 0.5 * a.pitch && gap > 1.1 * height && gap < 3.2 * height;
    };
    auto together = [&](const ZoneLine &a, const ZoneLine &b) { return spaced(a, b, 1); };
    std::vector<bool> used(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int wanted = lines[i].cells == 30 ? 3 : 2;
        std::vector<ZoneLine> stack{lines[i]};
        for (std::size_t j = i + 1; j < lines.size() && static_cast<int>(stack.size()) < wanted;
             ++j)
            if (together(stack.back(), lines[j])) stack.push_back(lines[j]);
        if (static_cast<int>(stack.size()) == wanted) {
            zones.push_back(stack);
            used[i] = true;
        }
    }
    // The lines of the zones of three found whole; two lines of 30 found alone stand for a
    // zone whose third line is sought on their grid.
    std::vector<bool> whole(lines.size(), false);
    for (std::size_t k = 0; k < lines.size(); ++k)
        for (const auto &zone : zones)
            for (const ZoneLine &line : zone)
                whole[k] = whole[k] || (zone.size() == 3 && line.bottom == lines[k].bottom &&
                                        line.u0 == lines[k].u0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].cells != 30 || whole[i]) continue;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (whole[j]) continue;
            if (together(lines[i], lines[j])) {
                const ZoneLine above = lineOnGrid(lines[i], lines[j], -1);
                const ZoneLine below = lineOnGrid(lines[j], lines[i], -1);  // from j, away from i
                const double capHeight = lines[i].bottom - lines[i].top;
                if (above.bottom - capHeight >= 0) zones.push_back({above, lines[i], lines[j]});
                if (below.bottom <= height) zones.push_back({lines[i], lines[j], below});
            }
            // Two lines two spacings apart: the middle one is missing.
            if (spaced(lines[i], lines[j], 2))
                zones.push_back({lines[i], middleLine(lines[i], lines[j]), lines[j]});
        }
    }
    // A line of 30 on its own: the one-line licence zone.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].cells != 30 || used[i] || whole[i]) continue;
        zones.push_back({lines[i]});
    }
    return zones;
}

/// The face's mean gray over a square window about each pixel of one row after another, from
/// sums of the window's rows kept for each column: a row's worth of memory, where a table of
/// sums over the whole face would take four bytes a pixel. Outside the face counts as white.
class WindowMeans {
public:
    WindowMeans(const GrayFace &face, int half)
        : face_(face), half_(half), columns_(face.width(), 0), prefix_(face.width() + 1, 0) {}

    /// Moves the window's rows to [y - half, y + half): rows must come in order.
    void row(int y) {
        const int h = face_.height();
        const int from = std::max(0, y - half_), to = std::min(h, y + half_);
        while (to_ < to) add(to_++, 1);
        while (from_ < from) add(from_++, -1);
        prefix_[0] = 0;
        for (int x = 0; x < face_.width(); ++x) prefix_[x + 1] = prefix_[x] + columns_[x];
    }
    /// The mean over [x - half, x + half) of the current rows.
    double mean(int x) const {
        const int a = std::max(0, x - half_), b = std::min(face_.width(), x + half_);
        const double side = 2.0 * half_;
        const double area = side * side;
        const double inArea = static_cast<double>(b - a) * (to_ - from_);
        const double inside = static_cast<double>(prefix_[b] - prefix_[a]);
        return (inside + 255.0 * (area - inArea)) / area;
    }

private:
    void add(int y, int sign) {
        for (int x = 0; x < face_.width(); ++x) columns_[x] += sign * face_.at(x, y);
    }

    const GrayFace &face_;
    int half_;
    int from_ = 0, to_ = 0;
    std::vector<std::int64_t> columns_, prefix_;
};

}  // namespace

std::vector<InkBox> inkBoxes(const GrayFace &face) {
    const int w = face.width(), h = face.height();
    // Thresholded against a local mean a few characters wide.
    const int half = std::max(8, face.dpi() / 10);
    WindowMeans means(face, half);
    std::vector<int> parent;
    std::vector<InkBox> boxes;
    auto find = [&parent](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    struct Run {
        int x0, x1, label;
    };
    std::vector<Run> previous, current;
    for (int y = 0; y < h; ++y) {
        means.row(y);
        current.clear();
        int x = 0;
        while (x < w) {
            // The local mean changes slowly: taken every few pixels.
            auto dark = [&](int px) {
                const double local = means.mean(px);
                return face.at(px, y) < local * kDarkShare;
            };
            if (!dark(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && dark(x)) ++x;
            const int label = static_cast<int>(parent.size());
            parent.push_back(label);
            boxes.push_back({start, y, x, y + 1, x - start});
            current.push_back({start, x, label});
        }
        // Eight-connected: runs of the row above that touch, diagonally included.
        std::size_t p = 0;
        for (const Run &run : current) {
            while (p < previous.size() && previous[p].x1 < run.x0) ++p;
            for (std::size_t q = p; q < previous.size() && previous[q].x0 <= run.x1; ++q) {
                const int a = find(run.label), b = find(previous[q].label);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
        std::swap(previous, current);
    }
    std::vector<InkBox> merged;
    std::vector<int> index(parent.size(), -1);
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const int root = find(static_cast<int>(i));
        if (index[root] < 0) {
            index[root] = static_cast<int>(merged.size());
            merged.push_back(boxes[i]);
            merged.back().pixels = 0;
        }
        InkBox &m = merged[index[root]];
        const InkBox &b = boxes[i];
        m.x0 = std::min(m.x0, b.x0), m.y0 = std::min(m.y0, b.y0);
        m.x1 = std::max(m.x1, b.x1), m.y1 = std::max(m.y1, b.y1);
        m.pixels += b.pixels;
    }
    return merged;
}

std::vector<std::vector<ZoneLine>> findZones(const std::vector<InkBox> &boxes, const GrayFace &face,
                                             int quarter) {
    const double mm = face.dpi() / 25.4;
    const Turn turn{quarter, face.width(), face.height()};
    std::vector<TurnedBox> turned;
    for (const InkBox &box : boxes) {
        const int w = box.x1 - box.x0, h = box.y1 - box.y0;
        if (std::max(w, h) < 0.6 * mm || std::max(w, h) > 4.5 * mm || std::min(w, h) < 0.12 * mm)
            continue;
        int u0, v0, u1, v1;
        turn.rectFromFace(box.x0, box.y0, box.x1, box.y1, u0, v0, u1, v1);
        turned.push_back({double(u0), double(v0), double(u1), double(v1)});
    }
    return zonesOf(gridLines(turned, mm), turn.turnedHeight());
}

}  // namespace rlx::reading
