/*
 * Planar helpers that keep no state between calls, so they can be called in any order. Resampling
 * walks a polyline by arclength, the hull joins two monotone chains, the affine fit gathers normal
 * equations and solves them once per output axis, and the polygon distance combines a crossing
 * count with a nearest-edge search. The small helpers in the unnamed namespaces each serve the
 * public function that comes after them.
 */
#include "shaping/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace face_shape {

Resampled resample(const std::vector<Pt>& polyline, int n) {
    Resampled out;
    const std::size_t count = polyline.size();
    out.s.assign(count, 0.0);
    for (std::size_t i = 1; i < count; ++i)
        out.s[i] = out.s[i - 1] + std::hypot(polyline[i][0] - polyline[i - 1][0], polyline[i][1] - polyline[i - 1][1]);
    out.tot = count ? out.s.back() : 0.0;
    // Too few vertices or samples leave pts and u empty, with only s and tot filled. The return
    // also protects count - 2 from wrapping around and n - 1 from being a zero divisor below.
    if (count < 2 || n < 2)
        return out;
    const double e = out.tot == 0.0 ? 1e-9 : out.tot;
    out.pts.reserve(static_cast<std::size_t>(n));
    out.u.reserve(static_cast<std::size_t>(n));
    std::size_t j = 0;
    for (int k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) * e / static_cast<double>(n - 1);
        // j only moves forward because t grows with k. Stopping at count - 2 keeps j + 1 a valid
        // vertex even if rounding lifts t past the last s. With s = {0, 1, 3} and n = 4, t = 2
        // moves j to 1 and gives f = (2 - 1) / 2 = 0.5.
        while (j < count - 2 && out.s[j + 1] < t)
            ++j;
        const double f = std::clamp((t - out.s[j]) / std::max(out.s[j + 1] - out.s[j], 1e-9), 0.0, 1.0);
        out.pts.push_back({polyline[j][0] + f * (polyline[j + 1][0] - polyline[j][0]),
                           polyline[j][1] + f * (polyline[j + 1][1] - polyline[j][1])});
        out.u.push_back(t / e);
    }
    // Interpolation may miss the ends by a rounding error, so the exact input points are written
    // over them.
    out.pts.front() = polyline.front();
    out.pts.back() = polyline.back();
    return out;
}

namespace {

double cross(const Pt& o, const Pt& a, const Pt& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// One monotone chain over the points in the given order.
template <typename It>
std::vector<Pt> chain(It begin, It end) {
    std::vector<Pt> c;
    for (It it = begin; it != end; ++it) {
        while (c.size() >= 2 && cross(c[c.size() - 2], c.back(), *it) <= 0.0)
            c.pop_back();
        c.push_back(*it);
    }
    return c;
}

} // namespace

std::vector<Pt> hull(std::vector<Pt> points) {
    std::sort(points.begin(), points.end());
    std::vector<Pt> lower = chain(points.begin(), points.end());
    std::vector<Pt> upper = chain(points.rbegin(), points.rend());
    // Each chain ends where the other begins, so the last point of each goes before they are
    // joined. Empty input leaves nothing to pop.
    if (!lower.empty())
        lower.pop_back();
    if (!upper.empty())
        upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

namespace {

// Gauss-Jordan elimination with partial pivoting on a 3 x 4 augmented matrix.
std::array<double, 3> solve3(std::array<std::array<double, 4>, 3> m) {
    for (std::size_t c = 0; c < 3; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        std::swap(m[c], m[pivot]);
        for (std::size_t r = 0; r < 3; ++r) {
            if (r == c)
                continue;
            // f is taken before the row changes, because the k = c step overwrites m[r][c].
            // Clearing the column above and below the pivot leaves a diagonal matrix, so no back
            // substitution is needed.
            const double f = m[r][c] / m[c][c];
            for (std::size_t k = c; k < 4; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    return {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

} // namespace

AffineFit fitAffine(const std::vector<Pt>& P, const std::vector<Pt>& D) {
    AffineFit fit;
    const std::size_t count = std::min(P.size(), D.size());
    bool moved = false;
    for (std::size_t i = 0; i < count && !moved; ++i)
        moved = std::fabs(D[i][0]) + std::fabs(D[i][1]) > 1e-9;
    if (!moved)
        return fit;
    std::array<std::array<double, 4>, 3> mx{}, my{};
    for (std::size_t i = 0; i < count; ++i) {
        const double v[3] = {P[i][0], P[i][1], 1.0};
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c)
                mx[r][c] += v[r] * v[c];
            mx[r][3] += v[r] * D[i][0];
            my[r][3] += v[r] * D[i][1];
        }
    }
    // The ridge keeps the system solvable when the points coincide or lie on one line. The
    // constant term is not damped, so a pure shift is still reproduced. It is added before the
    // copy into my so that both axes get it.
    mx[0][0] += 1e-6;
    mx[1][1] += 1e-6;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            my[r][c] = mx[r][c];
    fit.ok = true;
    fit.x = solve3(mx);
    fit.y = solve3(my);
    return fit;
}

double polyDist(const std::vector<Pt>& polygon, double x, double y, bool signedInside) {
    if (polygon.empty())
        return 1e9;
    bool inside = false;
    double best = 1e18; // squared
    const std::size_t count = polygon.size();
    for (std::size_t i = 0, prev = count - 1; i < count; prev = i++) {
        const Pt& a = polygon[i];
        const Pt& b = polygon[prev];
        // The unequal sides of y also rule out a zero divisor here.
        if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0])
            inside = !inside;
        // Skip edges whose bounding box is already farther than the best distance.
        const double bx = std::max({std::min(a[0], b[0]) - x, x - std::max(a[0], b[0]), 0.0});
        const double by = std::max({std::min(a[1], b[1]) - y, y - std::max(a[1], b[1]), 0.0});
        // This must come after the crossing test, which has to see every edge.
        if (bx * bx + by * by > 1.000000001 * best)
            continue;
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        double l2 = ex * ex + ey * ey;
        if (l2 == 0.0)
            l2 = 1e-12;
        const double t = std::clamp(((x - a[0]) * ex + (y - a[1]) * ey) / l2, 0.0, 1.0);
        const double qx = x - a[0] - t * ex, qy = y - a[1] - t * ey;
        best = std::min(best, qx * qx + qy * qy);
    }
    const double d = std::sqrt(best);
    if (!inside)
        return d;
    return signedInside ? -d : 0.0;
}

} // namespace face_shape
