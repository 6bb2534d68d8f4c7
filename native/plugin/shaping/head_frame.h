#pragma once
// The face-attached coordinate system one face is shaped in, and the measures every shaping stage
// shares: landmarks in face widths around the eyes' midpoint (x towards landmark 263, y down), the
// midline, chin, nose base, face top and brow height, the yaw weight of the far half, and the
// per-side and whole-face amounts of the shape items scaled by the face's gain.

#include "shaping/shape_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace face_shape::detail {

inline double ss(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Wendland kernel (1 - q)^4 (4q + 1) for q clamped to 0..1.
inline double wend(double q) {
    q = std::clamp(q, 0.0, 1.0);
    const double a = 1.0 - q;
    return a * a * a * a * (4.0 * q + 1.0);
}

inline Pt add(const Pt& a, const Pt& b) {
    return {a[0] + b[0], a[1] + b[1]};
}
inline Pt sub(const Pt& a, const Pt& b) {
    return {a[0] - b[0], a[1] - b[1]};
}
inline Pt mul(const Pt& a, double k) {
    return {a[0] * k, a[1] * k};
}
inline Pt mid(const Pt& a, const Pt& b) {
    return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0};
}
inline double dist(const Pt& a, const Pt& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

struct HeadFrame {
    std::array<Pt, 478> L{}; // landmarks in the head frame
    Pt o{};                  // origin in frame pixels
    double angle = 0.0;      // head roll
    double cosA = 1.0;
    double sinA = 0.0;
    double fw = 0.0; // face width in frame pixels

    Values values;
    double gain = 0.0;
    double yawS = 0.0;

    // Face measures.
    double mid = 0.0; // midline x
    double yc = 0.0;  // chin
    double yn = 0.0;  // nose base
    double yt = 0.0;  // top of the outline
    double yb = 0.0;  // mean brow height
    double far = 1.0; // yaw weight of the far half
    double farSign = 1.0;

    // Frame pixels of a head-frame point, and of a head-frame displacement.
    Pt toI(const Pt& q) const {
        return {o[0] + (cosA * q[0] - sinA * q[1]) * fw, o[1] + (sinA * q[0] + cosA * q[1]) * fw};
    }
    Pt vecI(const Pt& d) const { return {(cosA * d[0] - sinA * d[1]) * fw, (sinA * d[0] + cosA * d[1]) * fw}; }

    // Signed offset from the 168-152 midline (negative on the picture-left half).
    double xs(const Pt& p) const {
        const Pt& a = L[168];
        const Pt& c = L[152];
        double h = c[1] - a[1];
        if (h == 0.0)
            h = 1e-6;
        return p[0] - (a[0] + (p[1] - a[1]) * (c[0] - a[0]) / h);
    }

    // Amount of item k on one side (side < 0: picture-left).
    double vs(int k, double side) const {
        const double raw =
            side < 0.0 ? values.left[static_cast<std::size_t>(k)] : values.right[static_cast<std::size_t>(k)];
        return std::clamp(raw * gain, -1.0, 1.0);
    }
    // Whole-face amount: the side of larger magnitude (left on ties, right when left is 0).
    double v(int k) const {
        const double a = vs(k, -1.0), b = vs(k, 1.0);
        if (std::fabs(a) >= std::fabs(b))
            return a == 0.0 ? b : a;
        return b;
    }

    std::vector<Pt> points(const std::vector<std::int32_t>& indices) const {
        std::vector<Pt> out;
        out.reserve(indices.size());
        for (const std::int32_t i : indices)
            out.push_back(L[static_cast<std::size_t>(i)]);
        return out;
    }
};

inline Pt mean(const std::vector<Pt>& pts) {
    Pt m{};
    for (const Pt& p : pts)
        m = add(m, p);
    return pts.empty() ? m : mul(m, 1.0 / static_cast<double>(pts.size()));
}

// Builds the head frame and measures; false when the mesh cannot carry one (too few or
// non-finite values, a wild coordinate, coinciding cheek points).
bool buildHeadFrame(const std::vector<double>& landmarks, const Values& values, double gain, double yawS,
                    HeadFrame& frame);

// The iris row (0 or 1) whose centre lies nearer to `centre`; the second on equal distance.
int nearerIris(const HeadFrame& frame, const Pt& centre);

} // namespace face_shape::detail
