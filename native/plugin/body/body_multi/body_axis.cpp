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

// One term of the body distance: the distance to a segment (a point when both ends are equal)
// less a radius, clamped below at 0.
struct Capsule {
    Pt from, to;
    double radius;
    double inverseLengthSq = 0.0; // for the estimate only
    double slack = 0.0;           // how far the estimate may be from the term, and then some

    double term(Pt c) const { return std::max(0.0, segmentDistance(c, from, to) - radius); }

    // The term before its clamp, within far less than `slack` of the exact value: the projection
    // through a multiplication and the length through a plain square root.
    double estimate(Pt c) const {
        const double dx = to.x - from.x;
        const double dy = to.y - from.y;
        const double t = std::clamp(((c.x - from.x) * dx + (c.y - from.y) * dy) * inverseLengthSq, 0.0, 1.0);
        const double ex = c.x - (from.x + t * dx);
        const double ey = c.y - (from.y + t * dy);
        return std::sqrt(ex * ex + ey * ey) - radius;
    }
};

// A capsule for cells up to `extent` pixels from the origin. The estimate's rounding grows with
// the size of the coordinates, some 1e-16 of them; the slack allows 1e-9 of them and 1e-6 pixels.
Capsule capsule(Pt from, Pt to, double radius, double extent) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double size = std::max({std::abs(from.x), std::abs(from.y), std::abs(to.x), std::abs(to.y), extent});
    return {from, to, radius, 1.0 / std::max(1e-6, dx * dx + dy * dy), 1e-6 + 1e-9 * size};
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

    // The head point, the torso and the shoulder line, then the active limbs.
    const double extent = 4.0 * std::max(cols, rows);
    std::vector<Capsule> terms{capsule(axis.head, axis.head, 0.42 * s, extent),
                               capsule(axis.shoulders, axis.hip, 0.42 * s, extent),
                               capsule(p[11], p[12], 0.12 * s, extent)};
    for (const Limb* limb : active)
        terms.push_back(capsule(p[static_cast<std::size_t>(limb->from)], p[static_cast<std::size_t>(limb->to)],
                                limb->radius * s, extent));

    // Every term is 0 or more, so the minimum does not depend on their order: the term that looks
    // nearest is measured first, and a term is measured only when its estimate could undercut the
    // minimum so far.
    std::vector<double> estimates(terms.size());
    std::vector<double> out(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const Pt c{(j + 0.5) * 4.0, (i + 0.5) * 4.0};
            std::size_t nearest = 0;
            for (std::size_t k = 0; k < terms.size(); ++k) {
                estimates[k] = terms[k].estimate(c);
                if (estimates[k] < estimates[nearest])
                    nearest = k;
            }
            double d = terms[nearest].term(c);
            for (std::size_t k = 0; k < terms.size() && d > 0.0; ++k)
                if (k != nearest && !(estimates[k] - terms[k].slack >= d))
                    d = std::min(d, terms[k].term(c));
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)] = d / s;
        }
    }
    return out;
}

} // namespace body_multi
