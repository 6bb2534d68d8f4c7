/*
 * Turns a face's control shifts into a grid of displacements and keeps overlapping faces from
 * dragging each other. faceField obtains the controls and hands them to buildField, which averages
 * the shifts by distance and damps the result near the convex hulls of the eyes, lips and nose,
 * measured with polygonDistance. combine runs afterwards on finished fields and relies on the
 * rectangle, ring and width that buildField stored in each. The functions work on their arguments
 * alone, so fields of different faces can be built side by side, while combine needs them all
 * together.
 */
#include "geometry/warp_field.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace smooth_face {
namespace {

// The float nearest 0.3 widened to double; writing 0.3 here would shift R, and with it the grid
// values, in the last digits.
constexpr double kRadiusFactor = 0.30000001192092896; // 0.3f
// Added to each cell's weight sum so that the push dies away with distance. A lone control with
// shift 10 gives 10 / 1.15 = 8.7 at its own position and 1.875 / 0.3375 = 5.6 at half the radius;
// without this term it would give 10 everywhere within R and then drop to 0.
constexpr double kBackgroundWeight = 0.15;

// Wendland C2 kernel of the normalised distance.
double wendland(double rho) {
    // The cut-off is needed because the fourth power below is even and would grow again past 1.
    if (rho >= 1.0)
        return 0.0;
    const double u = 1.0 - rho;
    return u * u * u * u * (4.0 * rho + 1.0);
}

// Twice the signed area of the triangle o, a, p: zero when the three are collinear, with a sign
// that tells on which side of o-a the point p lies.
double cross(const Vec2& o, const Vec2& a, const Vec2& p) {
    return (a[0] - o[0]) * (p[1] - o[1]) - (a[1] - o[1]) * (p[0] - o[0]);
}

} // namespace

std::vector<Vec2> convexHull(std::vector<Vec2> points) {
    // Both sweeps below depend on this order, one running forward and the other backward; it also
    // puts equal points next to each other.
    std::sort(points.begin(), points.end());
    if (points.size() <= 2)
        return points;
    std::vector<Vec2> hull;
    hull.reserve(points.size() * 2);
    for (const Vec2& p : points) {
        // Drops the middle point unless the turn is strict, so collinear and repeated points go
        // too. Points that all lie on one line leave just two, which buildField skips.
        while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0.0)
            hull.pop_back();
        hull.push_back(p);
    }
    // Size below which the second sweep must not pop: with a first chain of 3 points this is 4, so
    // those 3 stay.
    const std::size_t lower = hull.size() + 1;
    // The test compares before it decrements, so i starts at the last but one point (the last
    // already ends the first chain) and runs down to 0.
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (hull.size() >= lower && cross(hull[hull.size() - 2], hull.back(), points[i]) <= 0.0)
            hull.pop_back();
        hull.push_back(points[i]);
    }
    hull.pop_back(); // the first point again
    return hull;
}

double polygonDistance(const Vec2& point, const std::vector<Vec2>& polygon) {
    const std::size_t n = polygon.size();
    double dmin = 1e30;
    bool inside = false;
    for (std::size_t k = 0; k < n; ++k) {
        // Each edge runs from the previous vertex to vertex k; k = 0 takes the closing edge from
        // the last vertex.
        const Vec2& a = polygon[k == 0 ? n - 1 : k - 1];
        const Vec2& b = polygon[k];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double qx = point[0] - a[0], qy = point[1] - a[1];
        const double ee = ex * ex + ey * ey;
        // Position of the nearest point along the edge, held between its ends. A zero-length edge
        // counts as a single point, which avoids 0 / 0.
        const double u = ee == 0.0 ? 0.0 : std::clamp((qx * ex + qy * ey) / ee, 0.0, 1.0);
        dmin = std::min(dmin, std::hypot(qx - u * ex, qy - u * ey));
        // Flips for each edge crossed to the right of the point. The strict comparison on both
        // ends counts a shared vertex at the point's height consistently, and a horizontal edge
        // never passes, so the divisor is not zero.
        if ((point[1] < b[1]) != (point[1] < a[1]) &&
            point[0] < (point[1] - b[1]) * (a[0] - b[0]) / (a[1] - b[1]) + b[0])
            inside = !inside;
    }
    return inside ? -dmin : dmin;
}

bool buildField(Field& field, const Controls& controls, double strength, double frameWidth, double frameHeight) {
    // Written so that a NaN fails every test.
    if (!(strength > 0.001) || !(controls.width >= 8.0) || controls.ring.empty())
        return false;
    const double W = controls.width;
    const double R = kRadiusFactor * W;
    const auto [minX, minY, maxX, maxY] = boundsOf(controls.ring);
    // The margin R is as far as a control's kernel reaches, so pushes from controls within the
    // ring's bounds run out before an unclipped border. With W = 200, R is about 60, and a ring
    // starting at x = 20 is clipped to x0 = 0.
    field.x0 = std::max(minX - R, 0.0);
    field.y0 = std::max(minY - R, 0.0);
    field.x1 = std::min(maxX + R, frameWidth);
    field.y1 = std::min(maxY + R, frameHeight);
    // Also rejects a ring far enough outside the frame that clipping turns the extent negative.
    if (!(field.x1 - field.x0 >= 4.0) || !(field.y1 - field.y0 >= 4.0))
        return false;
    field.ring = controls.ring;
    field.width = W;
    // Starts all cells at zero; the skips in the loops below rely on it.
    field.grid.assign(kGridFloats, 0.0f);

    std::array<std::vector<Vec2>, 4> hulls = {convexHull(controls.eyeA), convexHull(controls.eyeB),
                                              convexHull(controls.lips), convexHull(controls.nose)};
    const std::size_t count = std::min(controls.points.size(), controls.shifts.size());
    // Only controls with a shift make a cell non-zero (the anchors add exactly nothing to h), so a
    // cell with no shifted control within R keeps its 0 without summing every anchor's weight.
    std::vector<std::size_t> band, shiftedBand; // controls within R of the current row, in control order
    band.reserve(count);
    shiftedBand.reserve(count);
    for (int i = 0; i < kGridSide; ++i) {
        // Dividing by 63, one less than the side, puts the first and last rows exactly on the
        // rectangle's edges.
        const double y = field.y0 + i * (field.y1 - field.y0) / 63.0;
        band.clear();
        shiftedBand.clear();
        for (std::size_t k = 0; k < count; ++k)
            if (std::fabs(y - controls.points[k][1]) < R) {
                band.push_back(k);
                if (controls.shifts[k][0] != 0.0 || controls.shifts[k][1] != 0.0)
                    shiftedBand.push_back(k);
            }
        if (shiftedBand.empty())
            continue;
        for (int j = 0; j < kGridSide; ++j) {
            const double x = field.x0 + j * (field.x1 - field.x0) / 63.0;
            const bool reached = std::any_of(shiftedBand.begin(), shiftedBand.end(), [&](std::size_t k) {
                const double dx = x - controls.points[k][0], dy = y - controls.points[k][1];
                return std::fabs(dx) < R && dx * dx + dy * dy < R * R;
            });
            if (!reached)
                continue;
            double sumWeight = 0.0, hx = 0.0, hy = 0.0;
            // Anchors take part here although their shift is zero, because their weight dilutes
            // the push. A control with weight 0.5 and shift 4 gives 2 / 0.65 = 3.1 alone, but 2 /
            // 1.15 = 1.7 beside an anchor of equal weight.
            for (const std::size_t k : band) {
                const Vec2& p = controls.points[k];
                if (std::fabs(x - p[0]) >= R)
                    continue;
                const double dx = x - p[0], dy = y - p[1];
                const double g = wendland(std::sqrt(dx * dx + dy * dy) / R);
                sumWeight += g;
                hx += g * controls.shifts[k][0];
                hy += g * controls.shifts[k][1];
            }
            sumWeight += kBackgroundWeight;
            if (hx == 0.0 && hy == 0.0)
                continue;
            double protect = 0.0;
            for (const auto& hull : hulls) {
                if (hull.size() < 3)
                    continue;
                const double d = polygonDistance({x, y}, hull);
                // Protection is full inside a hull and up to 0.03 face widths from it, and gone
                // from 0.07: for W = 200, 6 and 14 pixels. The maximum keeps overlapping zones
                // from adding up past 1.
                protect = std::max(protect, 1.0 - smoothstep(0.03, 0.07, std::max(d, 0.0) / W));
            }
            const double scale = (1.0 - protect) * strength / sumWeight;
            const std::size_t cell = (static_cast<std::size_t>(i) * kGridSide + static_cast<std::size_t>(j)) * 2;
            field.grid[cell] = static_cast<float>(-hx * scale);
            field.grid[cell + 1] = static_cast<float>(-hy * scale);
        }
    }
    return true;
}

// The field is returned even when the flag is false, and may then have no grid, so callers must
// look at the flag first.
std::pair<bool, Field> faceField(const Face& face, std::uint32_t frameWidth, std::uint32_t frameHeight) {
    Field field;
    field.id = face.id;
    const Controls controls = faceControls(face.points, face.yaw);
    const bool ok =
        buildField(field, controls, face.weight, static_cast<double>(frameWidth), static_cast<double>(frameHeight));
    return {ok, std::move(field)};
}

void combine(std::vector<Field>& fields) {
    std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.width > b.width; });
    for (std::size_t i = 1; i < fields.size(); ++i) {
        Field& later = fields[i];
        // A field without a full grid is not faded itself, but its ring still fades the fields
        // after it.
        if (later.grid.size() < kGridFloats)
            continue;
        for (int r = 0; r < kGridSide; ++r)
            for (int c = 0; c < kGridSide; ++c) {
                const std::size_t cell = (static_cast<std::size_t>(r) * kGridSide + static_cast<std::size_t>(c)) * 2;
                if (later.grid[cell] == 0.0f && later.grid[cell + 1] == 0.0f)
                    continue;
                const double x = later.x0 + c * (later.x1 - later.x0) / 63.0;
                const double y = later.y0 + r * (later.y1 - later.y0) / 63.0;
                double fade = 0.0;
                for (std::size_t e = 0; e < i; ++e) {
                    const Field& earlier = fields[e];
                    // The fade ends 0.1 face widths outside the ring, well inside the 0.3 margin
                    // of the rectangle, so this cheap test spares the polygon walk without cutting
                    // the fade short where the rectangle is unclipped.
                    if (!(earlier.x0 <= x && x <= earlier.x1 && earlier.y0 <= y && y <= earlier.y1))
                        continue;
                    const double d = polygonDistance({x, y}, earlier.ring);
                    const double u = 0.05 * earlier.width;
                    // For an earlier face 200 wide, u is 10: the fade is 1 at 20 pixels inside the
                    // ring, 0.5 on it and 0 at 20 outside. With several earlier faces the
                    // strongest fade counts.
                    fade = std::max(fade, 1.0 - smoothstep(-2.0 * u, 2.0 * u, d));
                }
                later.grid[cell] = static_cast<float>(double{later.grid[cell]} * (1.0 - fade));
                later.grid[cell + 1] = static_cast<float>(double{later.grid[cell + 1]} * (1.0 - fade));
            }
    }
}

} // namespace smooth_face
