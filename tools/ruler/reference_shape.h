#pragma once
// The reference head shape of a ruler: the mean of the given face meshes after each is centred
// and scaled the way the engine normalises a live mesh and turned onto the others (generalised
// Procrustes over the 468 surface points).

#include "profiles/recognition/feature_tables.h"

#include <array>
#include <vector>

namespace orvane::ruler {

using ReferenceShape = std::array<double, rr::kShapePoints * 3>;

// meshes: each 478 x 3 floats; at least one.
ReferenceShape meanShape(const std::vector<const float*>& meshes);

} // namespace orvane::ruler
