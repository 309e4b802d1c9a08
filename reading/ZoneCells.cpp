// ZoneCells.cpp: one character's place in a zone line, measured on a fixed grid scaled to the
// line's own pitch and capital height, and told by a classifier trained on generated print.
//
// The classifier is a few small networks (one hidden layer each) whose weights are generated data:
// reading/model/make_zone_model.cpp draws every zone character in the OCR-B faces and the
// plain faces zones are also printed in, at 80 to 600 dpi, softened, spread, eroded, noisy and
// resampled, measures each drawing with cellFeatures() below and trains on that. Reading needs
// no font.
#include "reading/ZoneCells.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rlx::reading {

namespace {
#include "reading/ZoneModel.inc"

// The last output is no character at all: a character upside down, a window between two.
static_assert(kModelInputs == kCellFeatures && kModelOutputs == kZoneClasses + 1);

// The window a cell is measured in: a pitch across, and from above the capitals (room for a
// slightly taller measure) to below the baseline, in capital heights.
constexpr double kWindowAbove = 1.2;
constexpr double kWindowBelow = 0.2;
// Ink is what lies this far below the paper's level.
constexpr double kInkMargin = 8;
}  // namespace

double TurnedSampler::gray(double u, double v) const {
    double x = u, y = v;
    const double w = face_.width(), h = face_.height();
    switch (quarter_) {
        case 0:
            break;
        case 1:
            x = v, y = h - u;
            break;
        case 2:
            x = w - u, y = h - v;
            break;
        default:
            x = w - v, y = u;
            break;
    }
    // Pixel centres lie at half pixels.
    x -= 0.5, y -= 0.5;
    if (x < -0.5 || y < -0.5 || x > w - 0.5 || y > h - 0.5) return 255;
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, face_.width() - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, face_.height() - 1);
    const int x1 = std::min(x0 + 1, face_.width() - 1), y1 = std::min(y0 + 1, face_.height() - 1);
    const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
    return (1 - fy) * ((1 - fx) * face_.at(x0, y0) + fx * face_.at(x1, y0)) +
           fy * ((1 - fx) * face_.at(x0, y1) + fx * face_.at(x1, y1));
}

double TurnedSampler::mean(double u0, double v0, double u1, double v1) const {
    // Samples about a pixel apart, at least two a side.
    const int nu = std::clamp(static_cast<int>(std::ceil(u1 - u0)), 2, 4);
    const int nv = std::clamp(static_cast<int>(std::ceil(v1 - v0)), 2, 4);
    double sum = 0;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            sum += gray(u0 + (i + 0.5) * (u1 - u0) / nu, v0 + (j + 0.5) * (v1 - v0) / nv);
    return sum / (nu * nv);
}

double lineBackground(const TurnedSampler &face, const CellFrame &frame, double u0, double u1) {
    std::vector<double> columns;
    const double top = frame.baseline - frame.capHeight;
    for (double u = u0; u < u1; u += 1) columns.push_back(face.mean(u, top, u + 1, frame.baseline));
    if (columns.empty()) return 255;
    std::sort(columns.begin(), columns.end());
    return columns[columns.size() * 95 / 100];
}

double inkCentre(const TurnedSampler &face, const CellFrame &frame, double guess) {
    double centre = guess;
    const double top = frame.baseline - frame.capHeight;
    // Wide first, to find the character; then narrower, clear of its neighbours.
    for (const double reach : {0.5, 0.42}) {
        double sum = 0, moment = 0;
        const double step = std::max(0.5, frame.pitch / 24);
        for (double u = centre - reach * frame.pitch; u <= centre + reach * frame.pitch;
             u += step) {
            const double ink = std::max(
                0.0, frame.background - kInkMargin - face.mean(u, top, u + step, frame.baseline));
            sum += ink;
            moment += ink * (u + step / 2);
        }
        if (sum > 0) centre = moment / sum;
    }
    return centre;
}

CellFeatures cellFeatures(const TurnedSampler &face, const CellFrame &frame, double centre) {
    CellFeatures f{};
    const double left = centre - 0.5 * frame.pitch;
    const double top = frame.baseline - kWindowAbove * frame.capHeight;
    const double cellW = frame.pitch / kCellColumns;
    const double cellH = (kWindowAbove + kWindowBelow) * frame.capHeight / kCellRows;
    for (int gy = 0; gy < kCellRows; ++gy)
        for (int gx = 0; gx < kCellColumns; ++gx) {
            const double u0 = left + gx * cellW, v0 = top + gy * cellH;
            f[gy * kCellColumns + gx] =
                static_cast<float>(255.0 - face.mean(u0, v0, u0 + cellW, v0 + cellH));
        }
    const double mean = std::accumulate(f.begin(), f.end(), 0.0) / f.size();
    double energy = 0;
    for (float &v : f) {
        v = static_cast<float>(v - mean);
        energy += double(v) * v;
    }
    const double scale = energy > 1e-6 ? std::sqrt(f.size() / energy) : 0;
    for (float &v : f) v = static_cast<float>(v * scale);
    return f;
}

CellOdds classifyCell(const CellFeatures &features, float *none) {
    // The members' probabilities averaged: where print is unlike their training, they
    // disagree, and the mean is in doubt where a single network would be sure.
    std::array<float, kModelOutputs> mean{};
    for (int m = 0; m < kModelMembers; ++m) {
        const float *w1 = &kModelWeights1[m * kModelHidden * kModelInputs];
        const float *b1 = &kModelBias1[m * kModelHidden];
        const float *w2 = &kModelWeights2[m * kModelOutputs * kModelHidden];
        const float *b2 = &kModelBias2[m * kModelOutputs];
        std::array<float, kModelHidden> hidden{};
        for (int h = 0; h < kModelHidden; ++h) {
            float sum = b1[h];
            const float *w = &w1[h * kModelInputs];
            for (int i = 0; i < kModelInputs; ++i) sum += w[i] * features[i];
            hidden[h] = std::max(0.0f, sum);
        }
        std::array<float, kModelOutputs> out{};
        float top = -1e30f;
        for (int o = 0; o < kModelOutputs; ++o) {
            float sum = b2[o];
            const float *w = &w2[o * kModelHidden];
            for (int h = 0; h < kModelHidden; ++h) sum += w[h] * hidden[h];
            out[o] = sum;
            top = std::max(top, sum);
        }
        float total = 0;
        for (float &v : out) total += v = std::exp(v - top);
        for (int o = 0; o < kModelOutputs; ++o) mean[o] += out[o] / total / kModelMembers;
    }
    CellOdds odds{};
    const float characters = std::max(1e-12f, 1.0f - mean[kZoneClasses]);
    for (int o = 0; o < kZoneClasses; ++o) odds[o] = mean[o] / characters;
    if (none) *none = mean[kZoneClasses];
    return odds;
}

}  // namespace rlx::reading
