#pragma once
// Signed distance, half-pixel hit test and separable Gaussian blur for the colour-mask shapes.
// Pure and reentrant. (cosA, sinA) is the ellipse's rotation, (1, 0) for other kinds.

#include "shaping/shape_model.h"

#include <cstdint>
#include <vector>

namespace face_shape::detail {

// Frame pixels, negative inside.
double shapeSD(const ColorShape& s, double px, double py, double cosA, double sinA);
// Whether the shape's signed distance at p is below half a pixel.
bool shapeHit(const ColorShape& s, double px, double py, double cosA, double sinA);
// Rows with sigmaX, then columns with sigmaY; passes at or below 0.3 are skipped; zero outside.
void gaussBlur(std::vector<float>& img, std::int32_t w, std::int32_t h, double sigmaX, double sigmaY);

} // namespace face_shape::detail
