// LineFit.h: a straight line through edge points, robust against points that are not the edge.
#pragma once

#include <span>

namespace rlx::imaging {

/// \brief A point found on an edge: s, the position across the edge, at t along it.
struct EdgePoint {
    double t = 0;
    double s = 0;
};

/// \brief s = intercept + slope * t over the inliers.
struct LineFit {
    bool ok = false;
    double intercept = 0;
    double slope = 0;
    int inliers = 0;
    double firstT = 0;  ///< extent of the inliers along the edge
    double lastT = 0;

    double at(double t) const { return intercept + slope * t; }
};

/// \brief Fits a line to edge points of which some are not on the edge at all (print that is
/// dark where the edge is, a neighbouring edge near a corner).
///
/// A Theil-Sen estimate from a spread subsample finds the edge among the outliers; least
/// squares over the points within tolerance of it then set it precisely.
/// \param tolerance how far (in the units of s) a point may lie from the line and still count.
/// \return ok false when fewer than minInliers points agree on a line.
LineFit fitEdgeLine(std::span<const EdgePoint> points, double tolerance, int minInliers);

}  // namespace rlx::imaging
