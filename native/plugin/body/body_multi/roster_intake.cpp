// Edge-faded confidences and the temporal blend of person masks.

#include "body/body_multi/roster_intake.h"

#include "body/body_multi/person_tracker.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace body_multi {

// Fades landmark confidences towards the frame edges and steadies uncertain mask pixels with
// earlier ones, in two independent helpers that keep no state.
std::vector<double> edgeWeights(std::span<const Pt> pts, std::span<const double> vis, int width, int height) {
    if (pts.size() < vis.size())
        throw std::invalid_argument("edge_weights_points");
    std::vector<double> out(vis.size());
    for (std::size_t k = 0; k < vis.size(); ++k)
        out[k] = vis[k] * landmarkEdgeFactor(pts[k], width, height);
    return out;
}

void blendUncertain(std::vector<float>& mask, std::span<const float> previous) {
    if (previous.size() != mask.size())
        return;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const float c = mask[i];
        const float e = (c - 0.5f) * (c - 0.5f);
        // p rises from 0 at c = 0.5 to about 1 at c = 0 or 1. At c = 0.75, e is 0.0625 and p about
        // 0.34, so the pixel moves about 66% of the way to its previous value.
        const float p = ((((-624.71698f * e + 291.30899f) * e - 57.8050995f) * e - 0.748699009f) * e + 5.68841982f) * e;
        mask[i] = c + (previous[i] - c) * (1.0f - std::min(p, 1.0f));
    }
}

} // namespace body_multi
