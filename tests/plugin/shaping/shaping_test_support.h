#pragma once
// Helpers for the face-shaping tests: amounts for one item, reading a Result's grid at a frame
// point, the grid's smallest Jacobian determinant and whether a frame point lies outside the ring.

#include "shaping/displacement_grid.h"
#include "shaping/face_shaping.h"
#include "shaping/plane_geometry.h"

#include <cmath>
#include <vector>

namespace shaping_test {

inline face_shape::Values item(int k, double left, double right) {
    face_shape::Values v;
    v.left[static_cast<std::size_t>(k)] = left;
    v.right[static_cast<std::size_t>(k)] = right;
    return v;
}

inline face_shape::Pt landmark(const std::vector<double>& lm, int i) {
    return {lm[2 * static_cast<std::size_t>(i)], lm[2 * static_cast<std::size_t>(i) + 1]};
}

// The displacement of the cell under frame point p (zero outside the grid), turned by -roll
// into the face's own axes.
inline face_shape::Pt shiftAt(const face_shape::Result& r, const face_shape::Pt& p, double roll = 0.0) {
    if (!r.hasWarp)
        return {0.0, 0.0};
    const double x = p[0] - r.ga[0], y = p[1] - r.ga[1];
    const double u = r.ga[2] * x + r.ga[3] * y, v = r.ga[4] * x + r.ga[5] * y;
    if (u < 0.0 || v < 0.0 || u >= 1.0 || v >= 1.0)
        return {0.0, 0.0};
    const auto i = static_cast<std::size_t>(u * r.n), j = static_cast<std::size_t>(v * r.n);
    const std::size_t q = j * static_cast<std::size_t>(r.n) + i;
    const double dx = r.dx[q], dy = r.dy[q];
    return {std::cos(roll) * dx + std::sin(roll) * dy, -std::sin(roll) * dx + std::cos(roll) * dy};
}

inline double minDet(const face_shape::Result& r) {
    return face_shape::detail::minDet(r.dx, r.dy, {}, {}, 0.0, r.n, {r.ga[2], r.ga[3], r.ga[4], r.ga[5]});
}

// Frame centre of cell (i, j).
inline face_shape::Pt cellCentre(const face_shape::Result& r, int i, int j) {
    const double u = (i + 0.5) / r.n, v = (j + 0.5) / r.n;
    return {r.gf[0] + r.gf[2] * u + r.gf[4] * v, r.gf[1] + r.gf[3] * u + r.gf[5] * v};
}

} // namespace shaping_test
