// The body axis of a skeleton and the limb distance grid.

#include "body/body_multi/body_axis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace body_multi {

namespace {

constexpr std::size_t kLandmarks = 33;

Pt mid(Pt a, Pt b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

double dist(Pt a, Pt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct Limb {
    int from;
    int to;
    double radius;
};

// Upper arms, forearms, thighs, shins, left before right.
constexpr std::array<Limb, 8> kLimbs{{
    {11, 13, 0.13},
    {13, 15, 0.11},
    {12, 14, 0.13},
    {14, 16, 0.11},
    {23, 25, 0.17},
    {25, 27, 0.13},
    {24, 26, 0.17},
    {26, 28, 0.13},
}};

struct Capsule {
    Pt from, to;
    double radius;
};

// Whether c lies so clearly farther than radius + best from the segment that its term
// max(0, distance - radius) cannot undercut best. The squared distance decides with a margin far
// above its rounding, so only terms that cannot change the minimum are left out.
bool beyond(Pt c, const Capsule& k, double best) {
    const double dx = k.to.x - k.from.x;
    const double dy = k.to.y - k.from.y;
    const double lengthSq = std::max(1e-6, dx * dx + dy * dy);
    const double t = std::clamp(((c.x - k.from.x) * dx + (c.y - k.from.y) * dy) / lengthSq, 0.0, 1.0);
    const double ex = c.x - (k.from.x + t * dx);
    const double ey = c.y - (k.from.y + t * dy);
    const double reach = best + k.radius;
    return ex * ex + ey * ey > reach * reach * (1.0 + 1e-9);
}

} // namespace

BodyAxis bodyAxis(const std::vector<Pt>& p) {
    if (p.size() < kLandmarks)
        throw std::invalid_argument("skeleton_points");
    BodyAxis axis;
    axis.head = {(p[0].x + p[7].x + p[8].x) / 3.0, (p[0].y + p[7].y + p[8].y) / 3.0};
    axis.shoulders = mid(p[11], p[12]);
    const Pt hips = mid(p[23], p[24]);
    const double torso = dist(hips, axis.shoulders);
    axis.scale = std::max({1.0, 1.55 * dist(p[7], p[8]), dist(p[11], p[12]), 0.62 * torso});
    if (torso < 0.5 * axis.scale) {
        const double length = std::max(1e-6, dist(axis.shoulders, axis.head));
        const double reach = 1.3 * axis.scale / length;
        axis.hip = {axis.shoulders.x + (axis.shoulders.x - axis.head.x) * reach,
                    axis.shoulders.y + (axis.shoulders.y - axis.head.y) * reach};
    } else {
        axis.hip = hips;
    }
    return axis;
}

double segmentDistance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSq = std::max(1e-6, dx * dx + dy * dy);
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq, 0.0, 1.0);
    return dist(p, {a.x + t * dx, a.y + t * dy});
}

std::vector<double> limbDist(const Skel& skel, int cols, int rows) {
    if (cols < 0 || rows < 0)
        throw std::invalid_argument("grid_size");
    const BodyAxis axis = bodyAxis(skel.points);
    const double s = axis.scale;
    const auto& p = skel.points;
    auto visible = [&](int index) {
        const auto i = static_cast<std::size_t>(index);
        return i < skel.vis.size() && skel.vis[i] > 0.3;
    };
    std::vector<const Limb*> active;
    for (const Limb& limb : kLimbs)
        if (visible(limb.from) && visible(limb.to))
            active.push_back(&limb);

    // Segments as (from, to, radius), torso and shoulder line first, then the active limbs.
    std::vector<Capsule> capsules{{axis.shoulders, axis.hip, 0.42 * s}, {p[11], p[12], 0.12 * s}};
    for (const Limb* limb : active)
        capsules.push_back(
            {p[static_cast<std::size_t>(limb->from)], p[static_cast<std::size_t>(limb->to)], limb->radius * s});

    std::vector<double> out(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const Pt c{(j + 0.5) * 4.0, (i + 0.5) * 4.0};
            double d = std::max(0.0, dist(c, axis.head) - 0.42 * s);
            for (const Capsule& k : capsules) {
                if (!(d > 0.0))
                    break;
                if (!beyond(c, k, d))
                    d = std::min(d, std::max(0.0, segmentDistance(c, k.from, k.to) - k.radius));
            }
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)] = d / s;
        }
    }
    return out;
}

} // namespace body_multi
