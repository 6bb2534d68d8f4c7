#pragma once
// Small planar routines face shaping uses throughout: arclength resampling of a polyline, convex
// hull, least-squares affine fit of displacements and point-to-polygon distance. Unit-free.

#include "shaping/shape_model.h"

#include <array>
#include <vector>

namespace face_shape {

// A polyline resampled at equal arclength steps.
struct Resampled {
    std::vector<Pt> pts;   // the resampled points
    std::vector<double> u; // arclength fraction 0..1 of each resampled point
    std::vector<double> s; // cumulative input length at each input vertex, s[0] = 0
    double tot = 0.0;      // total input length
};

// Requires at least 2 input points and n >= 2; the ends are the input's ends.
Resampled resample(const std::vector<Pt>& polyline, int n);

// Convex hull by monotone chain, from the lowest x (lowest y among ties); collinear and duplicate
// points are dropped; fewer than two distinct points give an empty hull.
std::vector<Pt> hull(std::vector<Pt> points);

// Displacement model d(p) = (x0*px + x1*py + x2, y0*px + y1*py + y2); all zero when not ok.
struct AffineFit {
    bool ok = false;
    std::array<double, 3> x{};
    std::array<double, 3> y{};

    Pt at(const Pt& p) const { return {x[0] * p[0] + x[1] * p[1] + x[2], y[0] * p[0] + y[1] * p[1] + y[2]}; }
};

// Least-squares fit of the displacements D observed at P (a small ridge on the linear terms);
// not ok when every displacement is negligible.
AffineFit fitAffine(const std::vector<Pt>& P, const std::vector<Pt>& D);

// Distance from (x, y) to the polygon's edges; inside (even-odd rule) it is 0, or minus the
// distance when `signedInside`. An empty polygon gives 1e9.
double polyDist(const std::vector<Pt>& polygon, double x, double y, bool signedInside);

} // namespace face_shape
