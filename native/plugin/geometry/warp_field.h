#pragma once
// A face's smoothing warp field: a 64 x 64 grid of displacements over a rectangle around the face,
// interpolated from the control shifts with a compactly supported radial kernel, scaled by the
// face's warp weight and held at zero in and around the eyes, lips and nose; and the combination of
// the fields of several faces, so that one face's push never drags an overlapping face.

#include "geometry/smooth_face_tracker.h"
#include "geometry/warp_controls.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace smooth_face {

inline constexpr int kGridSide = 64;
inline constexpr std::size_t kGridFloats = static_cast<std::size_t>(kGridSide) * kGridSide * 2; // 8192

struct Field {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0; // spanned rectangle, inside the frame
    std::vector<float> grid; // row-major (dx, dy); cell (i, j) at (x0 + j (x1 - x0) / 63, y0 + i (y1 - y0) / 63)
    std::vector<Vec2> ring;  // the face's ring, for combining
    double width = 0.0;      // face width
    std::uint64_t id = 0;    // tracked face id
};

// Builds the grid (the negated interpolated shift) into `field`. False when the face gets no
// field: weight at most 0.001, face narrower than 8 pixels, no ring, or a clipped rectangle
// narrower or lower than 4 pixels (the rectangle is then already stored).
bool buildField(Field& field, const Controls& controls, double strength, double frameWidth, double frameHeight);

// The field job of one tracked face: its controls and field over a frame of the given size.
std::pair<bool, Field> faceField(const Face& face, std::uint32_t frameWidth, std::uint32_t frameHeight);

// Convex hull by the monotone chain (collinear points dropped, no repeated end point).
std::vector<Vec2> convexHull(std::vector<Vec2> points);

// Signed distance from a point to a closed polygon: negative inside (even-odd rule), 1e30 for an
// empty polygon.
double polygonDistance(const Vec2& point, const std::vector<Vec2>& polygon);

// Orders the fields widest first (stable) and fades every later field out where it reaches into
// an earlier face's ring: fully 0.1 face widths inside it, half on it, not at all 0.1 outside.
void combine(std::vector<Field>& fields);

} // namespace smooth_face
