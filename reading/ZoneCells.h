// ZoneCells.h: one character's place in a zone line, measured on a fixed grid scaled to the
// line's own pitch and capital height, and told by a classifier trained on generated print.
#pragma once

#include <array>
#include <string_view>

#include "reading/FaceView.h"

namespace rlx::reading {

/// \brief The characters a zone may hold, in the classifier's order.
inline constexpr std::string_view kZoneCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
inline constexpr int kZoneClasses = 37;

/// \brief The grid a cell is measured on: columns across one pitch, rows from above the
/// capitals to below the baseline.
inline constexpr int kCellColumns = 12;
inline constexpr int kCellRows = 16;
inline constexpr int kCellFeatures = kCellColumns * kCellRows;
using CellFeatures = std::array<float, kCellFeatures>;

/// \brief A line's measure in turned coordinates: what each of its cells is scaled by, on each
/// axis of its own.
struct CellFrame {
    double pitch = 0;      ///< from one character's centre to the next
    double capHeight = 0;  ///< a capital's (and a digit's) height
    double baseline = 0;   ///< v of the line's baseline
    double background = 255;
};

/// \brief A face seen through a quarter turn, sampled between its pixels.
class TurnedSampler {
public:
    TurnedSampler(const GrayFace &face, int quarter) : face_(face), quarter_(quarter) {}
    /// \brief The gray at turned point (u, v), bilinear; paper white outside the face.
    double gray(double u, double v) const;
    /// \brief The mean gray over a turned rectangle, from a few samples.
    double mean(double u0, double v0, double u1, double v1) const;

private:
    const GrayFace &face_;
    int quarter_ = 0;
};

/// \brief The line's paper level under its capitals between \p u0 and \p u1.
double lineBackground(const TurnedSampler &face, const CellFrame &frame, double u0, double u1);

/// \brief The centre of the ink near \p guess, a cell's width around it (the guess if none).
double inkCentre(const TurnedSampler &face, const CellFrame &frame, double guess);

/// \brief The cell centred on \p centre measured on the grid, centred and scaled to unit energy.
CellFeatures cellFeatures(const TurnedSampler &face, const CellFrame &frame, double centre);

/// \brief The classifier's probability of each character, in kZoneCharacters' order, were the
/// cell a character; \p none, when given, takes the probability that it is none (a character
/// upside down, a window between two).
using CellOdds = std::array<float, kZoneClasses>;
CellOdds classifyCell(const CellFeatures &features, float *none = nullptr);

}  // namespace rlx::reading
