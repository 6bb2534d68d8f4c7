/*
 * Smooths vectors of numbers over time and fits one 3-D point list onto another. The filter keeps
 * its last output, speed estimate and sample time between calls, so samples have to arrive in time
 * order; faster movement raises the cutoff and lets more of the new sample through. The fit is
 * stateless: it centres both lists, turns their correlation into a symmetric 4 x 4 matrix, takes
 * the rotation from that matrix's top eigenvector, and then derives scale and translation, each
 * step needing the one before.
 */
#include "geometry/one_euro.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace smooth_face {
namespace {

// Share of the new sample that a first-order low-pass takes in over dt seconds. A cutoff of 1 Hz
// at dt = 1/30 gives 1 / (1 + 0.159 * 30), about 0.17; a higher cutoff or a longer gap moves it
// towards 1.
double alpha(double cutoff, double dt) {
    return 1.0 / (1.0 + (1.0 / (2.0 * std::numbers::pi * cutoff)) / dt);
}

} // namespace

const std::vector<double>& OneEuro::operator()(double t, const std::vector<double>& x) {
    // There is no usable history here, so the sample passes through unfiltered and the speed
    // starts at 0.
    if (!ready || x.size() != value.size()) {
        value = x;
        deriv.assign(x.size(), 0.0);
        lastTime = t;
        ready = true;
        return value;
    }
    // The floor keeps a repeated or earlier timestamp from dividing by zero or by a negative step.
    const double dt = std::max(t - lastTime, 0.0001);
    lastTime = t;
    const double derivAlpha = alpha(dCutoff, dt);
    // Speed is measured against the previous output, so this loop has to finish before value is
    // changed below.
    for (std::size_t i = 0; i < x.size(); ++i)
        deriv[i] += derivAlpha * ((x[i] - value[i]) / dt - deriv[i]);

    // With one group, each value gets a cutoff from its own speed. Values beyond groupSize are not
    // updated and keep what the restart stored.
    if (groups == 1) {
        const std::size_t n = std::min<std::size_t>(groupSize, x.size());
        for (std::size_t i = 0; i < n; ++i)
            value[i] += alpha(minCutoff + beta * std::fabs(deriv[i]), dt) * (x[i] - value[i]);
    } else if (groups >= 2) {
        // The values of a group share the length of their speed vector, and so one weight: speeds
        // 3 and 4 count as 5 for both. This keeps the coordinates of a point from lagging by
        // different amounts.
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t begin = g * groupSize, end = std::min<std::size_t>(begin + groupSize, x.size());
            double speed = 0.0;
            for (std::size_t i = begin; i < end; ++i)
                speed += deriv[i] * deriv[i];
            const double a = alpha(minCutoff + beta * std::sqrt(speed), dt);
            for (std::size_t i = begin; i < end; ++i)
                value[i] += a * (x[i] - value[i]);
        }
    }
    return value;
}

std::array<double, 4> topEigen4(std::array<std::array<double, 4>, 4> m) {
    using Matrix = std::array<std::array<double, 4>, 4>;
    // Collects the product of all rotations; once m is diagonal, column k of v is the eigenvector
    // for m[k][k].
    Matrix v{};
    for (std::size_t i = 0; i < 4; ++i)
        v[i][i] = 1.0;
    constexpr std::size_t pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int sweep = 0; sweep < 30; ++sweep) {
        double off = 0.0;
        for (const auto& pq : pairs)
            off += m[pq[0]][pq[1]] * m[pq[0]][pq[1]];
        if (off < 1e-24)
            break;
        for (const auto& pq : pairs) {
            const std::size_t p = pq[0], q = pq[1];
            // An entry this small is already zero in effect, and dividing by it below could
            // overflow.
            if (std::fabs(m[p][q]) < 1e-30)
                continue;
            // Chooses the smaller of the two angles that zero m[p][q], at most 45 degrees. Theta 0
            // must count as positive, or t would be 0 and nothing would turn: diagonal 2, 2 with
            // off-diagonal 1 gives t = 1 and a new diagonal of 1, 3.
            const double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
            const double sign = theta >= 0.0 ? 1.0 : -1.0;
            const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
            const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
            // m <- J^T m J and v <- v J, with J the identity but J_pp = J_qq = c, J_pq = s, J_qp = -s.
            for (std::size_t k = 0; k < 4; ++k) { // m J: columns p and q
                // Both old values are saved first, since each new one needs the pair.
                const double mkp = m[k][p], mkq = m[k][q];
                m[k][p] = c * mkp - s * mkq;
                m[k][q] = s * mkp + c * mkq;
            }
            for (std::size_t k = 0; k < 4; ++k) { // J^T (m J): rows p and q
                const double mpk = m[p][k], mqk = m[q][k];
                m[p][k] = c * mpk - s * mqk;
                m[q][k] = s * mpk + c * mqk;
            }
            for (std::size_t k = 0; k < 4; ++k) {
                const double vkp = v[k][p], vkq = v[k][q];
                v[k][p] = c * vkp - s * vkq;
                v[k][q] = s * vkp + c * vkq;
            }
        }
    }
    // A zero matrix leaves v as the identity and picks column 0, which absoluteOrientation reads
    // as no rotation.
    std::size_t best = 0;
    for (std::size_t k = 1; k < 4; ++k)
        if (m[k][k] > m[best][best])
            best = k;
    return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

Similarity absoluteOrientation(const std::vector<std::array<double, 3>>& a,
                               const std::vector<std::array<double, 3>>& b) {
    // Surplus points of the longer list are ignored. With no points the loops do not run, and the
    // result is scale 0, no rotation and no translation.
    const std::size_t n = std::min(a.size(), b.size());
    std::array<double, 3> ca{}, cb{};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            ca[k] += a[i][k] / static_cast<double>(n);
            cb[k] += b[i][k] / static_cast<double>(n);
        }
    std::array<std::array<double, 3>, 3> S{};
    double spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        std::array<double, 3> pa{}, pb{};
        for (std::size_t k = 0; k < 3; ++k) {
            pa[k] = a[i][k] - ca[k];
            pb[k] = b[i][k] - cb[k];
        }
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 3; ++k)
                S[j][k] += pa[j] * pb[k];
        spread += pa[0] * pa[0] + pa[1] * pa[1] + pa[2] * pa[2];
    }
    const double Sxx = S[0][0], Sxy = S[0][1], Sxz = S[0][2], Syx = S[1][0], Syy = S[1][1], Syz = S[1][2];
    const double Szx = S[2][0], Szy = S[2][1], Szz = S[2][2];
    // For a unit quaternion q, q^T N q is the sum of b . (R a) over the centred points, so the top
    // eigenvector is the best rotation. A quaternion cannot express a mirror image, so R is never
    // a reflection.
    const std::array<std::array<double, 4>, 4> N = {{
        {Sxx + Syy + Szz, Syz - Szy, Szx - Sxz, Sxy - Syx},
        {Syz - Szy, Sxx - Syy - Szz, Sxy + Syx, Szx + Sxz},
        {Szx - Sxz, Sxy + Syx, -Sxx + Syy - Szz, Syz + Szy},
        {Sxy - Syx, Szx + Sxz, Syz + Szy, -Sxx - Syy + Szz},
    }};
    std::array<double, 4> q = topEigen4(N);
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& v : q)
        v /= length;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    Similarity out;
    auto& R = out.rotation;
    // Each entry is a sum of products of two components, so q and -q give the same matrix and the
    // eigenvector's sign does not matter.
    R = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (w * y + x * z),
         2 * (x * y + w * z),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
         2 * (x * z - w * y),           2 * (w * x + y * z),           w * w - x * x - y * y + z * z};
    const auto rotate = [&R](const std::array<double, 3>& p) {
        return std::array<double, 3>{R[0] * p[0] + R[1] * p[1] + R[2] * p[2], R[3] * p[0] + R[4] * p[1] + R[5] * p[2],
                                     R[6] * p[0] + R[7] * p[1] + R[8] * p[2]};
    };
    double numerator = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        std::array<double, 3> pa{}, pb{};
        for (std::size_t k = 0; k < 3; ++k) {
            pa[k] = a[i][k] - ca[k];
            pb[k] = b[i][k] - cb[k];
        }
        const auto ra = rotate(pa);
        numerator += pb[0] * ra[0] + pb[1] * ra[1] + pb[2] * ra[2];
    }
    // Least-squares scale from a to b: if b is a doubled, the numerator is twice the spread and
    // the scale is 2. The floor avoids 0 / 0 when all points of a coincide, giving scale 0.
    out.scale = numerator / (spread > 1e-9 ? spread : 1e-9);
    // Sends the centroid of a onto that of b, so it needs the final scale and rotation: centroids
    // 1 and 5 on an axis with scale 2 and no turn give 3.
    const auto rca = rotate(ca);
    for (std::size_t k = 0; k < 3; ++k)
        out.translation[k] = cb[k] - out.scale * rca[k];
    return out;
}

} // namespace smooth_face
