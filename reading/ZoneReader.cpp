// ZoneReader.cpp: the machine-readable zone found on a card face, in any of the four quarter
// turns, and read character by character.
//
// Each character's place on the grid the zone finder found is measured on the line's own
// pitch and capital height (reading/ZoneCells) and told by the trained classifier; the
// layout's fields then choose, at each place, among the characters that field may hold, and
// the check digits decide between the close choices of the cells in doubt (reading/Zone).
#include "reading/ZoneReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Median.h"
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

std::optional<ZoneReading> readCandidate(const GrayFace &face, const Turn &turn,
                                         const std::vector<ZoneLine> &lines,
                                         const Day &reference) {
    // The lines of a zone share one size: the tallest line's.
    double capHeight = 0;
    for (const ZoneLine &line : lines) capHeight = std::max(capHeight, line.bottom - line.top);
    if (capHeight < 4) return std::nullopt;
    const TurnedSampler sampler(face, turn.quarter);
    std::vector<std::string> text;
    std::vector<std::vector<CharChoices>> choices;
    double total = 0, worst = 1;
    int count = 0;
    for (const ZoneLine &line : lines) {
        CellFrame frame{line.pitch, capHeight, line.bottom, 255};
        frame.background = lineBackground(sampler, frame, line.u0 - 0.5 * line.pitch,
                                          line.u0 + (line.cells - 0.5) * line.pitch);
        std::string lineText;
        std::vector<CharChoices> lineChoices;
        for (int cell = 0; cell < line.cells; ++cell) {
            const double centre = inkCentre(sampler, frame, line.u0 + cell * line.pitch);
            const CellOdds odds = classifyCell(cellFeatures(sampler, frame, centre));
            std::vector<std::pair<float, char>> ranked;
            for (int k = 0; k < kZoneClasses; ++k) ranked.push_back({odds[k], kZoneCharacters[k]});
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
            lineText += ranked.front().second;
            lineChoices.push_back(std::move(c));
            total += best;
            worst = std::min<double>(worst, best);
            ++count;
        }
        text.push_back(std::move(lineText));
        choices.push_back(std::move(lineChoices));
    }
    const double meanScore = total / count;
    if (std::getenv("RLX420_ZONE_DEBUG")) {
        std::fprintf(stderr, "candidate q%d mean %.3f cap %.1f pitch %.1f\n", turn.quarter,
                     meanScore, capHeight, lines[0].pitch);
        for (std::size_t l = 0; l < text.size(); ++l) {
            std::fprintf(stderr, "  %s\n  ", text[l].c_str());
            for (const CharChoices &c : choices[l])
                std::fputc(c.odds[0] > 0.9 ? ' ' : c.odds[0] > 0.6 ? '.' : c.odds[0] > 0.35 ? ':' : '!', stderr);
            std::fputc('\n', stderr);
        }
    }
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
