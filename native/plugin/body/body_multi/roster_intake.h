#pragma once
// Per-person inputs of a roster frame: landmark confidences faded towards the frame edges, and the
// temporal blend that keeps a person's uncertain mask pixels from flickering.

#include "body/body_multi/pose_types.h"

#include <span>
#include <vector>

namespace body_multi {

// vis[k] times the edge fade of pts[k] for a width x height frame. `pts` must hold at least as
// many points as `vis` (std::invalid_argument otherwise).
std::vector<double> edgeWeights(std::span<const Pt> pts, std::span<const double> vis, int width, int height);

// Blends `mask` (0..1) towards `previous` where it is uncertain: pixels near 0.5 keep the previous
// value, pixels near 0 or 1 follow the new frame. Masks of different lengths are left alone.
void blendUncertain(std::vector<float>& mask, std::span<const float> previous);

} // namespace body_multi
