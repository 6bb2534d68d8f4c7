#pragma once
// Control points of a face's smoothing warp: each jaw side is pushed a little toward the face's
// midline (at most 6.5 % of the face width, less on the side turned away), while anchors hold the
// upper face, a ring around the face and the eyes, brows, lips and nose still.

#include "geometry/landmark_tables.h"

#include <vector>

namespace smooth_face {

struct Controls {
    std::vector<Vec2> points;
    std::vector<Vec2> shifts; // one per point; most are (0, 0) anchors
    std::vector<Vec2> ring;   // 72 points 0.2 face widths outside the oval, in order around the face
    std::vector<Vec2> eyeA, eyeB, lips, nose;
    double width = 0.0; // face width W
};

// The controls of one tracked face from its smoothed landmarks and yaw (degrees).
Controls faceControls(const Points& points, double yaw);

// n points spaced evenly by arc length along an open polyline (at least two points), from its
// first to its last point; `fractions`, when given, receives each point's arc-length fraction.
std::vector<Vec2> resample(const std::vector<Vec2>& polyline, int n, std::vector<double>* fractions);

} // namespace smooth_face
