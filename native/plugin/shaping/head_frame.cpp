// The head frame and face measures of one face (see head_frame.h).
#include "shaping/head_frame.h"

namespace face_shape::detail {

namespace {
// Landmarks farther out than this (pixels) are a broken mesh, not a face.
constexpr double kWildCoordinate = 1e6;
} // namespace

// Validates the mesh before any arithmetic, but the origin, angle and width are written before the
// width test, so a false return can leave the frame partly filled.
bool buildHeadFrame(const std::vector<double>& landmarks, const Values& values, double gain, double yawS,
                    HeadFrame& f) {
    if (landmarks.size() < 956)
        return false;
    for (std::size_t i = 0; i < 956; ++i)
        if (!std::isfinite(landmarks[i]) || std::fabs(landmarks[i]) > kWildCoordinate)
            return false;
    const auto at = [&](int i) {
        return Pt{landmarks[2 * static_cast<std::size_t>(i)], landmarks[2 * static_cast<std::size_t>(i) + 1]};
    };
    const Pt p33 = at(33), p263 = at(263);
    f.o = mid(p33, p263);
    f.angle = std::atan2(p263[1] - p33[1], p263[0] - p33[0]);
    f.cosA = std::cos(f.angle);
    f.sinA = std::sin(f.angle);
    f.fw = dist(at(234), at(454));
    // Every coordinate is divided by fw; the negated form rejects zero as well as NaN.
    if (!(f.fw > 1e-6))
        return false;
    for (int i = 0; i < 478; ++i) {
        const Pt d = sub(at(i), f.o);
        // Rotates by minus the roll and divides by the width, the inverse of toI. Without roll and
        // with fw = 200, a point 50 pixels right of the origin gets x = 0.25.
        f.L[static_cast<std::size_t>(i)] = {(d[0] * f.cosA + d[1] * f.sinA) / f.fw,
                                            (-d[0] * f.sinA + d[1] * f.cosA) / f.fw};
    }
    f.values = values;
    f.gain = std::isfinite(gain) ? gain : 0.0;
    f.yawS = std::isfinite(yawS) ? yawS : 0.0;
    // Bad amounts must become 0 here, because the clamp in vs would let NaN through into every
    // blob.
    for (std::size_t k = 0; k < kItemCount; ++k) {
        if (!std::isfinite(f.values.left[k]))
            f.values.left[k] = 0.0;
        if (!std::isfinite(f.values.right[k]))
            f.values.right[k] = 0.0;
    }

    const auto& L = f.L;
    f.mid = (L[168][0] + L[1][0] + L[152][0] + L[9][0]) / 4.0;
    f.yc = L[152][1];
    f.yn = L[2][1];
    f.yt = L[10][1];
    double brows = 0.0;
    for (const auto* table : {&kBrowA, &kBrowB})
        for (const std::int32_t i : *table)
            brows += L[static_cast<std::size_t>(i)][1];
    f.yb = brows / static_cast<double>(kBrowA.size() + kBrowB.size());
    // Full weight up to 8 degrees of yaw, none from 25 on, and 0.5 at 16.5.
    f.far = 1.0 - ss(8.0, 25.0, std::fabs(f.yawS));
    // The side of kHalfA is measured, not assumed, so farSign also holds for a mirrored mesh.
    const double sA = mean(f.points(kHalfA))[0] >= f.mid ? 1.0 : -1.0;
    f.farSign = f.yawS > 0.0 ? sA : -sA;
    return true;
}

// Compares only the first index of each row, which serves as the iris centre.
int nearerIris(const HeadFrame& f, const Pt& centre) {
    const double d0 = dist(f.L[static_cast<std::size_t>(kIris[0][0])], centre);
    const double d1 = dist(f.L[static_cast<std::size_t>(kIris[1][0])], centre);
    return d0 < d1 ? 0 : 1;
}

} // namespace face_shape::detail
