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

// The plateau weight of a brush at normalised radius q, with its parameter t.
double plateau(const RFK& b, double q, double& t) {
    t = std::clamp((q - b.r0) / (1.0 - b.r0), 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

} // namespace

Pt brushField(const std::vector<RFK>& brushes, const Pt& p) {
    double W = 0.0, Sx = 0.0, Sy = 0.0, P = 0.0;
    for (const RFK& b : brushes) {
        const double ex = p[0] - b.x, ey = p[1] - b.y;
        if (!(ex * ex + ey * ey < b.r * b.r))
            continue;
        const double q = std::sqrt(ex * ex + ey * ey) / b.r;
        if (q >= 1.0)
            continue;
        double t = 0.0;
        const double w = plateau(b, q, t);
        W += w;
        Sx += w * b.dx;
        Sy += w * b.dy;
        P += w * w * w * w;
    }
    if (W < 1e-12)
        return {0.0, 0.0};
    const double E = std::min(1.0, std::pow(P, 0.25));
    return {E * Sx / W, E * Sy / W};
}

Jacobian brushJacobian(const std::vector<RFK>& brushes, const Pt& p) {
    double W = 0.0, Sx = 0.0, Sy = 0.0, P = 0.0;
    Pt a{}, bb{}, g{}, h{};
    for (const RFK& b : brushes) {
        const double rx = p[0] - b.x, ry = p[1] - b.y;
        if (!(rx * rx + ry * ry < b.r * b.r))
            continue; // most brushes of a long list are far from any one point
        const double d = std::sqrt(rx * rx + ry * ry);
        const double q = d / b.r;
        if (q >= 1.0)
            continue;
        double t = 0.0;
        const double w = plateau(b, q, t);
        W += w;
        Sx += w * b.dx;
        Sy += w * b.dy;
        P += w * w * w * w;
        if (t > 0.0 && t < 1.0 && d >= 1e-9) {
            const double k = -6.0 * t * (1.0 - t) / ((1.0 - b.r0) * b.r) / d;
            const Pt gw{k * rx, k * ry};
            a = add(a, mul(gw, b.dx));
            bb = add(bb, mul(gw, b.dy));
            g = add(g, gw);
            h = add(h, mul(gw, w * w * w));
        }
    }
    Jacobian j;
    if (W < 1e-12)
        return j;
    const double Dx = Sx / W, Dy = Sy / W;
    const double E0 = std::pow(P, 0.25);
    const double E = std::min(1.0, E0);
    const Pt gE = E0 < 1.0 ? mul(h, 1.0 / (E0 * E0 * E0)) : Pt{0.0, 0.0};
    j.j00 = Dx * gE[0] + E * (a[0] - Dx * g[0]) / W;
    j.j01 = Dx * gE[1] + E * (a[1] - Dx * g[1]) / W;
    j.j10 = Dy * gE[0] + E * (bb[0] - Dy * g[0]) / W;
    j.j11 = Dy * gE[1] + E * (bb[1] - Dy * g[1]) / W;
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
