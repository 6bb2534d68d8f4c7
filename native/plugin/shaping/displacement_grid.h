#pragma once
// Samples one face's deformation layers on a grid laid in its head frame (contour layer, blobs,
// brow profiles and, separately, the refine brushes), checks the refine field against folding and
// writes the grid and its placement into the Result.

#include "shaping/shaping_stages.h"

namespace face_shape::detail {

struct Layers {
    const Contour& contour;
    const std::vector<Blob>& blobs; // prepared
    const std::vector<BrowShape>& profiles;
    const std::vector<RFK>& brushes;
    double guardScale = 1.0;
    const Protection& protection;
};

// Fills the grid fields of `out`; false (nothing written) when the grid's frame box is under 4
// pixels in either direction.
bool displacementGrid(const HeadFrame& f, const Layers& layers, double imgW, double imgH, int gridN, Result& out);

// Smallest Jacobian determinant of the grid field (DX + s*RX, DY + s*RY); ga: frame-to-grid axes.
double minDet(const std::vector<float>& DX, const std::vector<float>& DY, const std::vector<float>& RX,
              const std::vector<float>& RY, double s, int gridN, const std::array<double, 4>& gA);

} // namespace face_shape::detail
