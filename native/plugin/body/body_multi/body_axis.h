#pragma once
// A person's body axis from the 33 landmarks (head to hip, with a stand-in hip when the hips are
// hidden), its scale, and the per-cell distance to the body that the instance masks use.

#include "body/body_multi/pose_types.h"

#include <vector>

namespace body_multi {

struct BodyAxis {
    Pt head;
    Pt shoulders; // shoulder middle
    Pt hip;       // hip middle, or the stand-in below the shoulders
    double scale = 1.0;
};

// Needs at least 29 points (nose, ears, shoulders, hips, ankles); throws std::invalid_argument
// otherwise.
BodyAxis bodyAxis(const std::vector<Pt>& points);

// Distance from p to the segment a-b (projection clamped to the segment).
double segmentDistance(Pt p, Pt a, Pt b);

// For each cell of a cols x rows grid of 4-pixel cells, the distance from the cell centre to the
// body (head, torso, shoulder line and the visible limbs, each with its radius) in units of the
// body's scale; 0 inside. Row-major.
std::vector<double> limbDist(const Skel& skel, int cols, int rows);

} // namespace body_multi
