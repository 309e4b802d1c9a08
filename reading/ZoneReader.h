// ZoneReader.h: the machine-readable zone found on a card face, in any of the four quarter
// turns, and read character by character by a classifier of generated print.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reading/FaceView.h"
#include "reading/Zone.h"

namespace rlx::reading {

/// \brief A zone as the recogniser found it.
struct ZoneReading {
    Zone zone;
    int quarter = 0;        ///< the quarter turn that made it read (0: as the face lay)
    double meanScore = 0;   ///< the characters' mean probability, 0 to 1
    double worstScore = 0;  ///< the least alike character's
};

/// \brief The lines a face seems to hold a zone in, before reading: where to look.
struct ZoneCandidate {
    int quarter = 0;
    int cells = 0;                           ///< characters a line
    std::vector<double> lineU0, lineBottom;  ///< the first cell's centre and each baseline
    double pitch = 0;
    double capHeight = 0;
};

/// \brief Reads the zone on \p face: tries the quarter turn \p preferred first and stops at a
/// zone whose checks hold; otherwise the best read of the others. nullopt when no zone is
/// found, or the one found cannot be read with confidence (a smudge): never a guess.
std::optional<ZoneReading> readZone(const GrayFace &face, int preferred, const Day &reference);

/// \brief The candidate zones of \p face in quarter turn \p quarter (for tests and tuning).
std::vector<ZoneCandidate> findZoneLines(const GrayFace &face, int quarter);

}  // namespace rlx::reading
