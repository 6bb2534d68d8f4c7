#pragma once
// Smooth filters of float cell grids used by the multi-person field: the separable Gaussian blur
// with mirrored borders, and the soft mask (a binarised mask blurred by a fraction of the body's
// size).

#include "shared/float_planes/resize_area.h"

namespace body_multi {

// Blur with `ksize` taps (at least 1) of deviation `sigma` (not above 0: derived from ksize),
// horizontally then vertically; borders mirror without repeating the edge sample.
Grid gaussianBlur(const Grid& grid, int ksize, double sigma);

// The mask binarised (> 0.5) and blurred with sigma max(0.1 x s x 0.25, 0.5); s is the body scale
// in analysis pixels and must be finite.
Grid softMask(const Grid& mask, float s);

} // namespace body_multi
