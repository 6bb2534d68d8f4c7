#pragma once
// Keeps a composed multi-person field from folding or tearing: a scale per cell that damps the
// field, first until no cell's local Jacobian determinant is below 0.3 (at most six rounds), then
// in three rounds wherever a region stretches or compresses by more than 12 %.

#include "body/body_multi/field_blend.h"

#include <span>
#include <vector>

namespace body_multi {

// Quality figures of one fold scale computation.
struct FoldInfo {
    double minJFirst = 0.0;     // lowest Jacobian determinant before any damping
    double minJLast = 0.0;      // lowest after the fold rounds
    double maxDistBefore = 0.0; // largest distortion before the distortion rounds
    double maxDistAfter = 0.0;  // and after them
    double minScale = 1.0;
    int foldRounds = 0; // damping rounds of the fold phase
};

// Derivatives of a row-major w x h plane with `step` pixels per sample: central inside, one-sided
// at the borders, 0 along an axis of one sample. gx and gy are resized to v's size.
// std::invalid_argument when v does not hold w x h values.
void gradient(const std::vector<double>& v, int w, int h, double step, std::vector<double>& gx,
              std::vector<double>& gy);

// The fold scale on the (W + 3) / 4 x (H + 3) / 4 cell grid of the persons' combined field.
Grid foldScale(std::span<const Person> persons, int W, int H, FoldInfo* info);

} // namespace body_multi
