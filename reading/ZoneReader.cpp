// ZoneReader.cpp: the machine-readable zone found on a card face, in any of the four quarter
// turns, and read character by character.
//
// Each character's place on the grid the zone finder found is measured on the line's own
// pitch and capital height (reading/ZoneCells) and told by the trained classifier; the
// layout's fields then choose, at each place, among the characters that field may hold, and
// the check digits decide between the close choices of the cells in doubt (reading/Zone).
#include "reading/ZoneReader.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Median.h"
#include "reading/Zone.h"
#include "reading/ZoneCells.h"
#include "reading/ZoneFinder.h"

namespace rlx::reading {

namespace {

// Below this probability a character is not read: a smudge, a scratch, no character at all.
constexpr float kReadable = 0.35f;
// A character whose best reading has less than this probability is in doubt: the check
// digits may change it, and nothing else may.
constexpr float kSure = 0.9f;
// A grid of text in some other font, or no text, is no zone: its characters' mean
// probability falls below this.
constexpr double kZoneConfidence = 0.6;

// A cell more likely no character than this holds none.
constexpr float kNoCharacter = 0.5f;
// A cell this many times darker than most of its line's holds a blot, not a character.
constexpr double kBlot = 2.2;
// A cell is a sure sample of a zone's own print when its field leaves it this likely.
constexpr float kSample = 0.95f;
// How strongly likeness to the zone's own samples weighs against the classifier's odds.
constexpr double kOwnPrintWeight = 30.0;
// The likeness to a zone's own samples of a character at which its odds stand as they are.
constexpr double kOwnPrintLikeness = 0.9;

double likeness(const CellFeatures &a, const CellFeatures &b) {
    double dot = 0, aa = 0, bb = 0;
    for (int i = 0; i < kCellFeatures; ++i)
        dot += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
    return aa > 0 && bb > 0 ? dot / std::sqrt(aa * bb) : 0;
}

/// The zone's own glyphs: the cells its fields leave sure of (a 0 in a date, though the
/// classifier took it for an O; the fillers; the letters of the names) are samples of how this
/// card prints each character, and a doubtful cell is weighed by its likeness to them.
template <typename Cells>
void learnOwnPrint(ZoneFormat format, Cells &cells) {
    std::array<CellFeatures, kZoneClasses> sums{};
    std::array<int, kZoneClasses> samples{};
    std::vector<std::vector<int>> sure(cells.size());
    for (std::size_t l = 0; l < cells.size(); ++l)
        for (std::size_t c = 0; c < cells[l].size(); ++c) {
            const auto &odds = cells[l][c].odds;
            float fitting = 0, best = 0;
            int which = -1;
            for (int k = 0; k < kZoneClasses; ++k) {
                if (!fitsPlace(format, static_cast<int>(l), static_cast<int>(c),
                               kZoneCharacters[k]))
                    continue;
                fitting += odds[k];
                if (odds[k] > best) best = odds[k], which = k;
            }
            // Sure within its field, and not unlike a character at all.
            const bool isSure = which >= 0 && best >= kSample * fitting && fitting > 0.05f;
            sure[l].push_back(isSure ? which : -1);
            if (!isSure) continue;
            for (int i = 0; i < kCellFeatures; ++i) sums[which][i] += cells[l][c].features[i];
            ++samples[which];
        }
    for (std::size_t l = 0; l < cells.size(); ++l)
        for (std::size_t c = 0; c < cells[l].size(); ++c) {
            auto &odds = cells[l][c].odds;
            if (sure[l][c] >= 0) continue;
            // Each character the cell may be that the zone has samples of, the cell itself
            // left out of them.
            std::array<double, kZoneClasses> like{};
            int known = 0;
            for (int k = 0; k < kZoneClasses; ++k) {
                const int n = samples[k] - (sure[l][c] == k ? 1 : 0);
                if (n < 1 || odds[k] < 0.01f) continue;
                CellFeatures mean = sums[k];
                if (sure[l][c] == k)
                    for (int i = 0; i < kCellFeatures; ++i) mean[i] -= cells[l][c].features[i];
                like[k] = likeness(cells[l][c].features, mean);
                ++known;
            }
            if (known == 0) continue;
            float total = 0;
            for (int k = 0; k < kZoneClasses; ++k) {
                // Characters the zone has no sample of keep their odds; those it has gain or
                // lose by how like its samples the cell is.
                const double weight =
                    like[k] != 0 ? std::exp(kOwnPrintWeight * (like[k] - kOwnPrintLikeness)) : 1.0;
                odds[k] = static_cast<float>(odds[k] * weight);
                total += odds[k];
            }
            if (total > 0)
                for (float &p : odds) p /= total;
        }
}

std::optional<ZoneReading> readCandidate(const GrayFace &face, const Turn &turn,
                                         const std::vector<ZoneLine> &lines, const Day &reference) {
    // The lines of a zone share one size: the tallest line's.
    double capHeight = 0;
    for (const ZoneLine &line : lines) capHeight = std::max(capHeight, line.bottom - line.top);
    if (capHeight < 4) return std::nullopt;
    const TurnedSampler sampler(face, turn.quarter);
    struct Cell {
        CellFeatures features;
        CellOdds odds;
        double ink = 0;  // the window's mean darkness below the paper
    };
    std::vector<std::vector<Cell>> cells;
    std::vector<std::string> text;
    for (const ZoneLine &line : lines) {
        CellFrame frame{line.pitch, capHeight, line.bottom, 255};
        frame.background = lineBackground(sampler, frame, line.u0 - 0.5 * line.pitch,
                                          line.u0 + (line.cells - 0.5) * line.pitch);
        std::vector<Cell> lineCells;
        std::string lineText;
        for (int cell = 0; cell < line.cells; ++cell) {
            const double guess = line.u0 + cell * line.pitch;
            // Each cell on the baseline where it stands: a slanting line's ends lie off the
            // row its middle holds.
            frame.baseline = line.bottomAt(guess);
            const double centre = inkCentre(sampler, frame, guess);
            frame.baseline = line.bottomAt(centre);
            Cell c;
            c.features = cellFeatures(sampler, frame, centre);
            float none = 0;
            c.odds = classifyCell(c.features, &none);
            if (none > kNoCharacter) c.odds.fill(1.0f / kZoneClasses);
            c.ink = std::max(
                0.0, frame.background - sampler.mean(centre - 0.5 * line.pitch,
                                                     frame.baseline - capHeight,
                                                     centre + 0.5 * line.pitch, frame.baseline));
            lineText +=
                kZoneCharacters[std::max_element(c.odds.begin(), c.odds.end()) - c.odds.begin()];
            lineCells.push_back(c);
        }
        // A smudge or a blot is far darker than any character of its line: no character.
        std::vector<double> inks;
        for (const Cell &c : lineCells) inks.push_back(c.ink);
        std::sort(inks.begin(), inks.end());
        const double usual = inks[inks.size() * 3 / 4];
        for (Cell &c : lineCells)
            if (c.ink > kBlot * usual) c.odds.fill(1.0f / kZoneClasses);
        cells.push_back(std::move(lineCells));
        text.push_back(std::move(lineText));
    }
    if (const auto format = zoneFormatOf(text)) learnOwnPrint(*format, cells);

    std::vector<std::vector<CharChoices>> choices;
    double total = 0, worst = 1;
    int count = 0;
    for (std::size_t l = 0; l < cells.size(); ++l) {
        std::vector<CharChoices> lineChoices;
        for (const Cell &cell : cells[l]) {
            std::vector<std::pair<float, char>> ranked;
            for (int k = 0; k < kZoneClasses; ++k)
                ranked.push_back({cell.odds[k], kZoneCharacters[k]});
            std::sort(ranked.begin(), ranked.end(), std::greater<>());
            const float best = ranked.front().first;
            CharChoices c;
            // Every character, likeliest first: the field a place belongs to may refuse the
            // likeliest ones.
            for (const auto &[p, character] : ranked) {
                c.ranked.push_back(character);
                c.odds.push_back(p);
            }
            c.doubtful = best < kSure;
            c.unreadable = best < kReadable;
            text[l][lineChoices.size()] = ranked.front().second;
            lineChoices.push_back(std::move(c));
            total += best;
            worst = std::min<double>(worst, best);
            ++count;
        }
        choices.push_back(std::move(lineChoices));
    }
    const double meanScore = total / count;
    if (meanScore < kZoneConfidence) return std::nullopt;
    auto zone = repairZone(text, choices, reference);
    if (!zone) return std::nullopt;
    return ZoneReading{std::move(*zone), turn.quarter, meanScore, worst};
}

}  // namespace

std::vector<ZoneCandidate> findZoneLines(const GrayFace &face, int quarter) {
    std::vector<ZoneCandidate> candidates;
    for (const auto &zone : findZones(inkBoxes(face), face, quarter)) {
        ZoneCandidate c;
        c.quarter = quarter;
        c.cells = zone.front().cells;
        c.pitch = zone.front().pitch;
        c.capHeight = zone.front().bottom - zone.front().top;
        for (const ZoneLine &line : zone) {
            c.lineU0.push_back(line.u0);
            c.lineBottom.push_back(line.bottom);
        }
        candidates.push_back(std::move(c));
    }
    return candidates;
}

std::optional<ZoneReading> readZone(const GrayFace &face, int preferred, const Day &reference) {
    if (face.width() < 16 || face.height() < 16) return std::nullopt;
    const std::vector<InkBox> boxes = inkBoxes(face);
    std::optional<ZoneReading> best;
    for (int k = 0; k < 4; ++k) {
        const int quarter = (preferred + k) % 4;
        const Turn turn{quarter, face.width(), face.height()};
        for (const auto &zone : findZones(boxes, face, quarter)) {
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
