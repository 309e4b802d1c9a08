// ZoneReader.cpp: the machine-readable zone found on a card face, in any of the four quarter
// turns, and read character by character against the OCR-B font.
//
// The face is thresholded against its local mean and cut into connected components once.
// In each quarter turn, components of a character's size that share a baseline and follow
// each other at one pitch make a line; two or three lines of the same length one above the
// other make a zone. Each character's place on that grid is compared with every OCR-B
// character drawn at the size the line's capitals measure, aligned on the ink's centre and
// the baseline; the likeness is the correlation of their inks on a coarse grid.
#include "reading/ZoneReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "reading/Glyphs.h"

namespace rlx::reading {

namespace {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int pixels = 0;
};

/// Dark components of the face, thresholded against a local mean a few characters wide.
std::vector<Box> components(const GrayFace &face) {
    const int w = face.width(), h = face.height();
    const int half = std::max(8, face.dpi() / 10);
    std::vector<int> parent;
    std::vector<Box> boxes;
    auto find = [&parent](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    struct Run {
        int x0, x1, label;
    };
    std::vector<Run> previous, current;
    std::vector<double> rowMean(w);
    for (int y = 0; y < h; ++y) {
        current.clear();
        int x = 0;
        while (x < w) {
            // The local mean changes slowly: taken every few pixels.
            auto dark = [&](int px) {
                const double local = face.mean(px - half, y - half, px + half, y + half);
                return face.at(px, y) < local * 0.72;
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
    std::vector<Box> merged;
    std::vector<int> index(parent.size(), -1);
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const int root = find(static_cast<int>(i));
        if (index[root] < 0) {
            index[root] = static_cast<int>(merged.size());
            merged.push_back(boxes[i]);
            merged.back().pixels = 0;
        }
        Box &m = merged[index[root]];
        const Box &b = boxes[i];
        m.x0 = std::min(m.x0, b.x0), m.y0 = std::min(m.y0, b.y0);
        m.x1 = std::max(m.x1, b.x1), m.y1 = std::max(m.y1, b.y1);
        m.pixels += b.pixels;
    }
    return merged;
}

struct TurnedBox {
    double u0, v0, u1, v1;
    double uc() const { return (u0 + u1) / 2; }
    double vc() const { return (v0 + v1) / 2; }
    double w() const { return u1 - u0; }
    double h() const { return v1 - v0; }
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

/// One line of characters on a regular grid.
struct GridLine {
    int cells = 0;
    double u0 = 0, pitch = 0, top = 0, bottom = 0;
    std::vector<double> cellHeights;  // the ink height of each place's component; 0 for none
};

std::vector<GridLine> gridLines(const std::vector<TurnedBox> &boxes, double mm) {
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
    std::vector<GridLine> lines;
    for (Cluster &cluster : clusters) {
        auto &m = cluster.members;
        if (m.size() < 20) continue;
        std::sort(m.begin(), m.end(),
                  [](const TurnedBox &a, const TurnedBox &b) { return a.uc() < b.uc(); });
        std::vector<double> steps;
        for (std::size_t i = 1; i < m.size(); ++i) steps.push_back(m[i].uc() - m[i - 1].uc());
        const double step = median(steps);
        if (step < 1.2 * mm || step > 4 * mm) continue;
        // Runs of the line at that pitch, split at wider gaps.
        std::size_t begin = 0;
        for (std::size_t i = 1; i <= m.size(); ++i) {
            if (i < m.size() && m[i].uc() - m[i - 1].uc() < 1.6 * step) continue;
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
                    // The baseline: where letters and digits end; the fillers stand above it,
                    // and may be most of a line, so the lowest ends are taken.
                    std::vector<double> ends;
                    for (std::size_t k = begin; k < i; ++k) ends.push_back(m[k].v1);
                    std::sort(ends.begin(), ends.end());
                    const double low = ends[ends.size() * 9 / 10];
                    std::vector<double> tops, bottoms;
                    GridLine line{cells, u0, pitch, 0, 0, std::vector<double>(cells, 0.0)};
                    for (std::size_t k = begin; k < i; ++k) {
                        if (m[k].h() > 0.8 * tall && std::abs(m[k].v1 - low) < 0.05 * tall) {
                            tops.push_back(m[k].v0);
                            bottoms.push_back(m[k].v1);
                        }
                        const int place = static_cast<int>(std::lround((m[k].uc() - u0) / pitch));
                        if (place >= 0 && place < cells) line.cellHeights[place] = m[k].h();
                    }
                    line.top = median(tops);
                    line.bottom = median(bottoms);
                    lines.push_back(std::move(line));
                }
            }
            begin = i;
        }
    }
    std::sort(lines.begin(), lines.end(),
              [](const GridLine &a, const GridLine &b) { return a.bottom < b.bottom; });
    return lines;
}

/// Lines that stand one above the other as a zone does.
std::vector<std::vector<GridLine>> zonesOf(const std::vector<GridLine> &lines) {
    std::vector<std::vector<GridLine>> zones;
    auto together = [](const GridLine &a, const GridLine &b) {
        const double height = a.bottom - a.top;
        const double gap = b.bottom - a.bottom;
        return a.cells == b.cells && std::abs(a.pitch - b.pitch) < 0.08 * a.pitch &&
               std::abs(a.u0 - b.u0) < 0.5 * a.pitch && gap > 1.1 * height && gap < 3.2 * height;
    };
    std::vector<bool> used(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int wanted = lines[i].cells == 30 ? 3 : 2;
        std::vector<GridLine> stack{lines[i]};
        for (std::size_t j = i + 1; j < lines.size() && static_cast<int>(stack.size()) < wanted;
             ++j)
            if (together(stack.back(), lines[j])) stack.push_back(lines[j]);
        if (static_cast<int>(stack.size()) == wanted) {
            zones.push_back(stack);
            used[i] = true;
        }
    }
    // A line of 30 on its own: the one-line licence zone.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].cells != 30 || used[i]) continue;
        bool inStack = false;
        for (const auto &zone : zones)
            for (const GridLine &line : zone)
                inStack = inStack || (line.bottom == lines[i].bottom && line.u0 == lines[i].u0);
        if (!inStack) zones.push_back({lines[i]});
    }
    return zones;
}

constexpr int kGridX = 24;
constexpr int kGridY = 32;
using Features = std::array<float, kGridX * kGridY>;

void normalise(Features &f) {
    const double mean = std::accumulate(f.begin(), f.end(), 0.0) / f.size();
    double energy = 0;
    for (float &v : f) {
        v = static_cast<float>(v - mean);
        energy += double(v) * v;
    }
    const double scale = energy > 1e-9 ? 1 / std::sqrt(energy) : 0;
    for (float &v : f) v = static_cast<float>(v * scale);
}

/// The window a character is compared in, relative to its ink's centre and the baseline.
struct Window {
    double left, right, top, bottom;  // u from the centre, v from the baseline
};

Window windowOf(const GridLine &line) {
    const double height = line.bottom - line.top;
    return {-0.5 * line.pitch, 0.5 * line.pitch, -1.2 * height, 0.2 * height};
}

struct Template {
    char character;
    Features features;
};

std::vector<Template> templatesFor(const GridLine &line) {
    const double height = line.bottom - line.top;
    std::vector<Template> templates;
    const Window window = windowOf(line);
    for (const Glyph &glyph : zoneGlyphs(height)) {
        double sum = 0, moment = 0;
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x) {
                const float ink = glyph.ink[static_cast<std::size_t>(y) * glyph.width + x];
                sum += ink;
                moment += ink * (x + 0.5);
            }
        if (sum <= 0) continue;
        const double centre = moment / sum;
        Template t{glyph.character, {}};
        const double cellW = (window.right - window.left) / kGridX;
        const double cellH = (window.bottom - window.top) / kGridY;
        // Each glyph pixel spread over the grid cells it overlaps.
        for (int y = 0; y < glyph.height; ++y) {
            const double v0 = y - glyph.baseline;  // from the baseline
            for (int x = 0; x < glyph.width; ++x) {
                const float ink = glyph.ink[static_cast<std::size_t>(y) * glyph.width + x];
                if (ink <= 0) continue;
                const double u0 = x - centre;
                const int gx0 = static_cast<int>(std::floor((u0 - window.left) / cellW));
                const int gy0 = static_cast<int>(std::floor((v0 - window.top) / cellH));
                for (int gy = gy0; gy <= gy0 + 1; ++gy) {
                    for (int gx = gx0; gx <= gx0 + 1; ++gx) {
                        if (gx < 0 || gy < 0 || gx >= kGridX || gy >= kGridY) continue;
                        const double cu0 = window.left + gx * cellW, cv0 = window.top + gy * cellH;
                        const double ou = std::min(u0 + 1, cu0 + cellW) - std::max(u0, cu0);
                        const double ov = std::min(v0 + 1, cv0 + cellH) - std::max(v0, cv0);
                        if (ou > 0 && ov > 0)
                            t.features[gy * kGridX + gx] += static_cast<float>(ink * ou * ov);
                    }
                }
            }
        }
        normalise(t.features);
        templates.push_back(t);
    }
    return templates;
}

struct CellReading {
    std::vector<std::pair<double, char>> ranked;  // best first
};

class LineReader {
public:
    LineReader(const GrayFace &face, const Turn &turn, const GridLine &line)
        : face_(face), turn_(turn), line_(line), window_(windowOf(line)) {
        background_ = backgroundOf();
    }

    /// The mean gray of a turned rectangle.
    double mean(double u0, double v0, double u1, double v1) const {
        int a = static_cast<int>(std::lround(u0)), b = static_cast<int>(std::lround(v0));
        int c = static_cast<int>(std::lround(u1)), d = static_cast<int>(std::lround(v1));
        if (c <= a) c = a + 1;
        if (d <= b) d = b + 1;
        int x0, y0, x1, y1;
        turn_.rectToFace(a, b, c, d, x0, y0, x1, y1);
        return face_.mean(x0, y0, x1, y1);
    }

    CellReading read(int cell, const std::vector<Template> &templates) const {
        double centre = line_.u0 + cell * line_.pitch;
        for (int pass = 0; pass < 2; ++pass) centre = inkCentre(centre, pass == 0 ? 0.5 : 0.42);
        Features f{};
        const double cellW = (window_.right - window_.left) / kGridX;
        const double cellH = (window_.bottom - window_.top) / kGridY;
        for (int gy = 0; gy < kGridY; ++gy)
            for (int gx = 0; gx < kGridX; ++gx) {
                const double u0 = centre + window_.left + gx * cellW;
                const double v0 = line_.bottom + window_.top + gy * cellH;
                f[gy * kGridX + gx] =
                    static_cast<float>(255.0 - mean(u0, v0, u0 + cellW, v0 + cellH));
            }
        normalise(f);
        CellReading reading;
        for (const Template &t : templates) {
            double score = 0;
            for (std::size_t i = 0; i < f.size(); ++i) score += double(f[i]) * t.features[i];
            reading.ranked.push_back({score, t.character});
        }
        std::sort(reading.ranked.begin(), reading.ranked.end(), std::greater<>());
        return reading;
    }

private:
    double backgroundOf() const {
        std::vector<double> columns;
        const double u1 = line_.u0 + (line_.cells - 0.5) * line_.pitch;
        for (double u = line_.u0 - 0.5 * line_.pitch; u < u1; u += 1)
            columns.push_back(mean(u, line_.top, u + 1, line_.bottom));
        std::sort(columns.begin(), columns.end());
        return columns.empty() ? 255 : columns[columns.size() * 95 / 100];
    }

    double inkCentre(double guess, double reach) const {
        double sum = 0, moment = 0;
        for (double u = std::floor(guess - reach * line_.pitch); u <= guess + reach * line_.pitch;
             u += 1) {
            const double ink =
                std::max(0.0, background_ - 8 - mean(u, line_.top, u + 1, line_.bottom));
            sum += ink;
            moment += ink * (u + 0.5);
        }
        return sum > 0 ? moment / sum : guess;
    }

    const GrayFace &face_;
    Turn turn_;
    GridLine line_;
    Window window_;
    double background_ = 255;
};

// Below this likeness a character is not read: a smudge, a scratch, no character at all.
constexpr double kReadable = 0.55;
// A next choice this close to the best one is kept for the check digits to decide between.
constexpr double kClose = 0.06;
// A grid of text in some other font is no zone.
constexpr double kZoneLikeness = 0.72;

std::optional<ZoneReading> readCandidate(const GrayFace &face, const Turn &turn,
                                         const std::vector<GridLine> &lines, const Day &reference) {
    std::vector<std::string> text;
    std::vector<std::vector<CharChoices>> choices;
    double total = 0, worst = 1;
    int count = 0;
    // The lines of a zone share one size: the tallest line's, then refined by what the first
    // reading took each character for (its component's height against the glyph's).
    std::vector<GridLine> sized = lines;
    double height = 0;
    for (const GridLine &line : sized) height = std::max(height, line.bottom - line.top);
    for (GridLine &line : sized) line.top = line.bottom - height;
    {
        const auto templates = templatesFor(sized.front());
        const auto glyphs = zoneGlyphs(height);
        if (templates.empty()) return std::nullopt;
        std::vector<double> ratios;
        for (const GridLine &line : sized) {
            LineReader first(face, turn, line);
            for (int cell = 0; cell < line.cells; ++cell) {
                if (line.cellHeights[cell] <= 0) continue;
                const auto reading = first.read(cell, templates);
                const char c = reading.ranked.front().second;
                if (c == '<' || reading.ranked.front().first < 0.7) continue;
                for (const Glyph &glyph : glyphs)
                    if (glyph.character == c && glyph.height > 0)
                        ratios.push_back(line.cellHeights[cell] / glyph.height);
            }
        }
        if (ratios.size() >= 3) height *= median(ratios);
        for (GridLine &line : sized) line.top = line.bottom - height;
    }
    const auto templates = templatesFor(sized.front());
    std::vector<std::pair<int, int>> unreadablePlaces;
    for (const GridLine &line : sized) {
        LineReader reader(face, turn, line);
        std::string lineText;
        std::vector<CharChoices> lineChoices;
        for (int cell = 0; cell < line.cells; ++cell) {
            const CellReading reading = reader.read(cell, templates);
            const double best = reading.ranked.front().first;
            CharChoices c;
            for (const auto &[score, character] : reading.ranked)
                if (c.ranked.empty() || score > best - kClose ||
                    (best < kReadable && c.ranked.size() < 3))
                    c.ranked.push_back(character);
            lineText += reading.ranked.front().second;
            lineChoices.push_back(std::move(c));
            total += best;
            worst = std::min(worst, best);
            if (best < kReadable)
                unreadablePlaces.push_back({static_cast<int>(text.size()) + 1, cell + 1});
            ++count;
        }
        text.push_back(std::move(lineText));
        choices.push_back(std::move(lineChoices));
    }
    const double meanScore = total / count;
    if (meanScore < kZoneLikeness) return std::nullopt;
    auto zone = repairZone(text, choices, reference);
    if (!zone) return std::nullopt;
    // A character that could not be read leaves the zone unread unless the check digits
    // proved what it is: a check that holds by chance (one in ten) proves nothing.
    for (const auto &place : unreadablePlaces) {
        const bool repaired = std::any_of(
            zone->repairs.begin(), zone->repairs.end(),
            [&](const ZoneRepair &r) { return r.line == place.first && r.column == place.second; });
        if (!repaired) return std::nullopt;
    }
    return ZoneReading{std::move(*zone), turn.quarter, meanScore, worst};
}

std::vector<ZoneCandidate> candidatesOf(const std::vector<Box> &boxes, const GrayFace &face,
                                        int quarter, std::vector<std::vector<GridLine>> *zonesOut) {
    const double mm = face.dpi() / 25.4;
    const Turn turn{quarter, face.width(), face.height()};
    std::vector<TurnedBox> turned;
    for (const Box &box : boxes) {
        const int w = box.x1 - box.x0, h = box.y1 - box.y0;
        if (std::max(w, h) < 0.6 * mm || std::max(w, h) > 4.5 * mm || std::min(w, h) < 0.12 * mm)
            continue;
        int u0, v0, u1, v1;
        turn.rectFromFace(box.x0, box.y0, box.x1, box.y1, u0, v0, u1, v1);
        turned.push_back({double(u0), double(v0), double(u1), double(v1)});
    }
    const auto zones = zonesOf(gridLines(turned, mm));
    std::vector<ZoneCandidate> candidates;
    for (const auto &zone : zones) {
        ZoneCandidate c;
        c.quarter = quarter;
        c.cells = zone.front().cells;
        c.pitch = zone.front().pitch;
        c.capHeight = zone.front().bottom - zone.front().top;
        for (const GridLine &line : zone) {
            c.lineU0.push_back(line.u0);
            c.lineBottom.push_back(line.bottom);
        }
        candidates.push_back(std::move(c));
    }
    if (zonesOut) *zonesOut = zones;
    return candidates;
}

}  // namespace

std::vector<ZoneCandidate> findZoneLines(const GrayFace &face, int quarter) {
    return candidatesOf(components(face), face, quarter, nullptr);
}

std::optional<ZoneReading> readZone(const GrayFace &face, int preferred, const Day &reference) {
    if (face.width() < 16 || face.height() < 16) return std::nullopt;
    const std::vector<Box> boxes = components(face);
    std::optional<ZoneReading> best;
    for (int k = 0; k < 4; ++k) {
        const int quarter = (preferred + k) % 4;
        std::vector<std::vector<GridLine>> zones;
        candidatesOf(boxes, face, quarter, &zones);
        const Turn turn{quarter, face.width(), face.height()};
        for (const auto &zone : zones) {
            auto reading = readCandidate(face, turn, zone, reference);
            if (!reading) continue;
            if (reading->zone.valid &&
                (!best || !best->zone.valid || reading->meanScore > best->meanScore))
                best = std::move(reading);
            else if (!best || (!best->zone.valid && reading->meanScore > best->meanScore))
                best = std::move(reading);
        }
        if (best && best->zone.valid && quarter == preferred) return best;
    }
    return best;
}

}  // namespace rlx::reading
