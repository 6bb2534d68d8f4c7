// Point-control brushes of one face: entries re-anchored at the point's current head position,
// limited and damped, their soft-maximum field, its Jacobian and the fold guard.
#include "shaping/shaping_stages.h"

namespace face_shape::detail {

std::vector<RFK> refineBrushes(const HeadFrame& f, const std::vector<RefineEntry>& entries) {
    std::vector<RFK> brushes;
    const double g = std::clamp(f.gain, 0.0, 1.0);
    for (const RefineEntry& e : entries) {
        if (e.point < 0 || e.point > 477)
            continue;
        if (!std::isfinite(e.dx) || !std::isfinite(e.dy) || !std::isfinite(e.r) || !std::isfinite(e.r0))
            continue;
        // A brush needs a radius and a plateau share below 1; entries from the text reader always have them.
        const double r = std::max(e.r, 1e-6), r0 = std::clamp(e.r0, 0.0, 0.999);
        const Pt c = f.L[static_cast<std::size_t>(e.point)];
        const double len = std::hypot(e.dx, e.dy);
        const double lim = 0.45 * (1.0 - r0) * r;
        const double cl = !e.noLimit && len > lim ? lim / len : 1.0;
        const double k = g * cl * (1.0 + (f.far - 1.0) * ss(0.0, 0.05, f.xs(c) * f.farSign));
        const double dx = e.dx * k, dy = e.dy * k;
        if (std::fabs(dx) + std::fabs(dy) < 1e-7)
            continue;
        brushes.push_back({c[0] + dx, c[1] + dy, dx, dy, r, r0});
    }
    return brushes;
}

namespace {

// The brush sums at one point: weights, weighted offsets, fourth powers and, when asked, their
// gradients (a, b: of the weighted offsets; g: of the weights; h: of the fourth powers / 4).
struct BrushSums {
    double W = 0.0, Sx = 0.0, Sy = 0.0, P = 0.0;
    Pt a{}, b{}, g{}, h{};
};

BrushSums brushSums(const std::vector<RFK>& brushes, const Pt& p, bool gradients) {
    BrushSums s;
    for (const RFK& b : brushes) {
        const double rx = p[0] - b.x, ry = p[1] - b.y;
        if (!(rx * rx + ry * ry < b.r * b.r))
            continue; // most brushes of a long list are far from any one point
        const double d = std::sqrt(rx * rx + ry * ry);
        const double t = std::clamp((d / b.r - b.r0) / (1.0 - b.r0), 0.0, 1.0);
        const double w = 1.0 - t * t * (3.0 - 2.0 * t); // 1 on the plateau, 0 at the rim
        s.W += w;
        s.Sx += w * b.dx;
        s.Sy += w * b.dy;
        s.P += w * w * w * w;
        if (gradients && t > 0.0 && t < 1.0 && d >= 1e-9) {
            const double k = -6.0 * t * (1.0 - t) / ((1.0 - b.r0) * b.r) / d;
            const Pt gw{k * rx, k * ry};
            s.a = add(s.a, mul(gw, b.dx));
            s.b = add(s.b, mul(gw, b.dy));
            s.g = add(s.g, gw);
            s.h = add(s.h, mul(gw, w * w * w));
        }
    }
    return s;
}

} // namespace

Pt brushField(const std::vector<RFK>& brushes, const Pt& p) {
    const BrushSums s = brushSums(brushes, p, false);
    if (s.W < 1e-12)
        return {0.0, 0.0};
    const double E = std::min(1.0, std::pow(s.P, 0.25));
    return {E * s.Sx / s.W, E * s.Sy / s.W};
}

Jacobian brushJacobian(const std::vector<RFK>& brushes, const Pt& p) {
    const BrushSums s = brushSums(brushes, p, true);
    Jacobian j;
    if (s.W < 1e-12)
        return j;
    const double Dx = s.Sx / s.W, Dy = s.Sy / s.W;
    const double E0 = std::pow(s.P, 0.25);
    const double E = std::min(1.0, E0);
    const Pt gE = E0 < 1.0 ? mul(s.h, 1.0 / (E0 * E0 * E0)) : Pt{0.0, 0.0};
    j.j00 = Dx * gE[0] + E * (s.a[0] - Dx * s.g[0]) / s.W;
    j.j01 = Dx * gE[1] + E * (s.a[1] - Dx * s.g[1]) / s.W;
    j.j10 = Dy * gE[0] + E * (s.b[0] - Dy * s.g[0]) / s.W;
    j.j11 = Dy * gE[1] + E * (s.b[1] - Dy * s.g[1]) / s.W;
    return j;
}

double refineGuard(const std::vector<RFK>& brushes) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<Jacobian> samples;
    samples.reserve(brushes.size() * 216);
    std::vector<RFK> near;
    for (const RFK& b : brushes) {
        // Only brushes whose discs reach this brush's disc can act on its samples (the same sums).
        near.clear();
        for (const RFK& o : brushes)
            if (std::hypot(o.x - b.x, o.y - b.y) < o.r + b.r)
                near.push_back(o);
        for (int k = 0; k <= 8; ++k) {
            const double radius = b.r * (b.r0 + (1.0 - b.r0) * k / 8.0);
            for (int j = 0; j < 24; ++j) {
                const double a = 2.0 * kPi * (j + 0.5 * (k % 2)) / 24.0;
                samples.push_back(brushJacobian(near, {b.x + radius * std::cos(a), b.y + radius * std::sin(a)}));
            }
        }
    }
    const auto ok = [&](double s) {
        for (const Jacobian& j : samples)
            if ((1.0 - s * j.j00) * (1.0 - s * j.j11) - s * s * j.j01 * j.j10 < 0.25)
                return false;
        return true;
    };
    if (ok(1.0))
        return 1.0;
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 12; ++i) {
        const double m = (lo + hi) / 2.0;
        (ok(m) ? lo : hi) = m;
    }
    return lo;
}

} // namespace face_shape::detail
