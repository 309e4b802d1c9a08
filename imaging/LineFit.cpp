// LineFit.cpp: Theil-Sen seed and least-squares refinement of an edge line.
#include "imaging/LineFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Median.h"

namespace rlx::imaging {

using core::median;
namespace {

// Enough pairs for a stable median slope (64 points give 2016) at a cost that does not grow
// with the edge's length.
constexpr std::size_t kSeedPoints = 64;

struct Sums {
    double n = 0, t = 0, s = 0, tt = 0, ts = 0;
    double first = 0, last = 0;
};

}  // namespace

LineFit fitEdgeLine(std::span<const EdgePoint> points, double tolerance, int minInliers) {
    LineFit fit;
    if (points.size() < 2 || static_cast<int>(points.size()) < minInliers) return fit;

    // Seed: median of pairwise slopes over a subsample spread along the edge.
    std::vector<EdgePoint> seed;
    const std::size_t step = std::max<std::size_t>(1, points.size() / kSeedPoints);
    for (std::size_t i = 0; i < points.size(); i += step) seed.push_back(points[i]);
    std::vector<double> slopes;
    slopes.reserve(seed.size() * seed.size() / 2);
    for (std::size_t i = 0; i < seed.size(); ++i)
        for (std::size_t j = i + 1; j < seed.size(); ++j) {
            const double dt = seed[j].t - seed[i].t;
            if (std::abs(dt) > 1e-9) slopes.push_back((seed[j].s - seed[i].s) / dt);
        }
    if (slopes.empty()) return fit;
    double slope = median(slopes);
    std::vector<double> offsets;
    offsets.reserve(points.size());
    for (const EdgePoint &p : points) offsets.push_back(p.s - slope * p.t);
    double intercept = median(offsets);

    // Least squares over the points near the line, three times: each pass picks its points
    // by a line already freer of the seed's small bias and of the outliers' pull.
    for (int pass = 0; pass < 3; ++pass) {
        Sums sum;
        bool any = false;
        for (const EdgePoint &p : points) {
            if (std::abs(p.s - (intercept + slope * p.t)) > tolerance) continue;
            sum.n += 1;
            sum.t += p.t;
            sum.s += p.s;
            sum.tt += p.t * p.t;
            sum.ts += p.t * p.s;
            if (!any) sum.first = sum.last = p.t;
            sum.first = std::min(sum.first, p.t);
            sum.last = std::max(sum.last, p.t);
            any = true;
        }
        if (sum.n < std::max(2, minInliers)) return fit;
        const double denominator = sum.n * sum.tt - sum.t * sum.t;
        if (std::abs(denominator) < 1e-9) return fit;
        slope = (sum.n * sum.ts - sum.t * sum.s) / denominator;
        intercept = (sum.s - slope * sum.t) / sum.n;
        fit.inliers = static_cast<int>(sum.n);
        fit.firstT = sum.first;
        fit.lastT = sum.last;
    }
    fit.ok = true;
    fit.slope = slope;
    fit.intercept = intercept;
    return fit;
}

}  // namespace rlx::imaging
