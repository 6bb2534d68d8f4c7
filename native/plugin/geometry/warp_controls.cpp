/*
 * Builds the control points of a face warp from its landmarks: each point is paired with the shift
 * it should make. faceControls sets up a frame aligned with the eyes and scaled by face width, in
 * which resample spaces points evenly along the face sides and the oval. The side points are
 * pushed toward the midline, while oval anchors, an outer ring, the eyes, lips, nose and brows get
 * zero shifts. Points and shifts are parallel lists, so each push to one needs a push to the
 * other.
 */
#include "geometry/warp_controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace smooth_face {
namespace {

// The face frame: origin between the outer eye corners, x along the eye line, unit = face width.
struct FaceFrame {
    double cosT = 1.0, sinT = 0.0, width = 1.0;
    Vec2 origin{};

    // Moves to the origin, turns by minus the eye angle and divides by the width, which must not
    // be zero. With level eyes, origin (300, 200) and width 200, the point (400, 250) becomes
    // (0.5, 0.25).
    Vec2 local(const Vec2& p) const {
        const double dx = p[0] - origin[0], dy = p[1] - origin[1];
        return {(cosT * dx + sinT * dy) / width, (-sinT * dx + cosT * dy) / width};
    }
    // The exact inverse of local: scale, turn back, then move to the origin.
    Vec2 back(const Vec2& u) const {
        return {origin[0] + width * (cosT * u[0] - sinT * u[1]), origin[1] + width * (sinT * u[0] + cosT * u[1])};
    }
};

constexpr double kPushLimit = 0.06499999761581421;  // 0.065f
constexpr double kChinFade = 0.699999988079071;     // 0.7f
constexpr double kRingOffset = 0.20000000298023224; // 0.2f

template <std::size_t N>
std::vector<Vec2> positions(const Points& points, const std::array<std::int32_t, N>& table) {
    std::vector<Vec2> out;
    out.reserve(N);
    for (const std::int32_t i : table)
        out.push_back(points[static_cast<std::size_t>(i)]);
    return out;
}

template <std::size_t N>
void pushSide(Controls& controls, const Points& points, const FaceFrame& frame, const std::array<std::int32_t, N>& side,
              double midline, double weight) {
    std::vector<Vec2> local;
    local.reserve(N);
    for (const std::int32_t i : side)
        local.push_back(frame.local(points[static_cast<std::size_t>(i)]));
    std::vector<double> fractions;
    const std::vector<Vec2> r = resample(local, 24, &fractions);
    double meanX = 0.0;
    for (const Vec2& p : r)
        meanX += p[0] / static_cast<double>(r.size());
    const double delta = meanX - midline;
    // The push points toward the midline whichever side this is: a mean x of 0.4 against a midline
    // of 0 gives -1. A side lying exactly on the midline gets no push.
    const double dir = delta > 0.0 ? -1.0 : (delta < 0.0 ? 1.0 : 0.0);
    for (std::size_t j = 0; j < r.size(); ++j) {
        const double phi = std::clamp(fractions[j], 0.0, 1.0);
        const double sine = std::sin(std::numbers::pi * phi);
        // The squared sine brings the push to zero at both ends, and the fade weakens it from 0.7
        // of the length on. At phi 0.5 with weight 1 it is the full 0.065, or 13 pixels on a face
        // 200 wide.
        const double a = (1.0 - smoothstep(kChinFade, 1.0, phi)) * sine * sine * dir * kPushLimit * weight;
        controls.points.push_back(frame.back(r[j]));
        controls.shifts.push_back({frame.width * a * frame.cosT, frame.width * a * frame.sinT});
    }
}

} // namespace

std::vector<Vec2> resample(const std::vector<Vec2>& polyline, int n, std::vector<double>* fractions) {
    if (fractions)
        fractions->clear();
    std::vector<Vec2> out;
    const std::size_t K = polyline.size();
    if (n <= 0 || K < 2)
        return out;
    // c[k] is the length along the line up to point k, so samples are spaced by distance and not
    // by point count.
    std::vector<double> c(K, 0.0);
    for (std::size_t k = 1; k < K; ++k)
        c[k] = c[k - 1] + std::hypot(polyline[k][0] - polyline[k - 1][0], polyline[k][1] - polyline[k - 1][1]);
    const double total = c[K - 1];
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double s = n == 1 ? 0.0 : i * total / (n - 1);
        std::size_t k = K - 1;
        // Finds the segment holding s, falling back to the last. For x positions 0, 1, 4 and n =
        // 3, the middle sample has s = 2, lands in the second segment with t = 1/3 and gives x =
        // 2.
        for (std::size_t m = 1; m + 1 < K; ++m)
            if (s <= c[m]) {
                k = m;
                break;
            }
        const double length = c[k] - c[k - 1];
        // Repeated points make a segment of zero length; t = 0 avoids the division.
        const double t = length > 0.0 ? (s - c[k - 1]) / length : 0.0;
        const Vec2& a = polyline[k - 1];
        const Vec2& b = polyline[k];
        out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
        if (fractions)
            fractions->push_back(s / std::max(total, 0.000000001));
    }
    return out;
}

Controls faceControls(const Points& points, double yaw) {
    const Vec2& p33 = points[33];
    const Vec2& p263 = points[263];
    const double theta = std::atan2(p263[1] - p33[1], p263[0] - p33[0]);
    FaceFrame frame;
    frame.cosT = std::cos(theta);
    frame.sinT = std::sin(theta);
    frame.origin = {(p33[0] + p263[0]) / 2.0, (p33[1] + p263[1]) / 2.0};
    frame.width = std::hypot(points[234][0] - points[454][0], points[234][1] - points[454][1]);

    Controls controls;
    controls.width = frame.width;
    const double midline = (frame.local(points[168])[0] + frame.local(points[1])[0] + frame.local(points[152])[0] +
                            frame.local(points[9])[0]) /
                           4.0;
    // The weight is 1 up to a yaw of 8 either way, 0.5 at 16.5 and 0 from 25 on. The sign of yaw
    // selects which side is weakened; the other keeps its full push.
    const double turnedAway = 1.0 - smoothstep(8.0, 25.0, std::fabs(yaw));
    pushSide(controls, points, frame, kSideA, midline, yaw > 0.0 ? turnedAway : 1.0);
    pushSide(controls, points, frame, kSideB, midline, yaw > 0.0 ? 1.0 : turnedAway);

    std::vector<Vec2> oval;
    oval.reserve(kOval.size() + 1);
    Vec2 g{0.0, 0.0};
    for (const std::int32_t i : kOval) {
        oval.push_back(frame.local(points[static_cast<std::size_t>(i)]));
        g[0] += oval.back()[0] / static_cast<double>(kOval.size());
        g[1] += oval.back()[1] / static_cast<double>(kOval.size());
    }
    // Repeating the first point closes the outline, so the stretch between the last and first
    // landmarks is sampled too.
    oval.push_back(oval.front());
    const std::vector<Vec2> q = resample(oval, 72, nullptr);

    // Anchors above the cheek points pin the forehead and temples.
    const double cheekLine = std::min(frame.local(points[454])[1], frame.local(points[234])[1]) - 0.02;
    // Smaller y is higher, so the line sits 0.02 above the higher cheek point: cheeks at 0.10 and
    // 0.12 put it at 0.08.
    for (const Vec2& u : q)
        if (u[1] < cheekLine) {
            controls.points.push_back(frame.back(u));
            controls.shifts.push_back({0.0, 0.0});
        }
    // The ring just outside the face holds the background still.
    for (const Vec2& u : q) {
        const double dx = u[0] - g[0], dy = u[1] - g[1];
        // Moves each point 0.2 face widths outward from the oval's mean, whatever its distance: at
        // 0.5 the factor is 1.4, giving 0.7. The lower bound avoids dividing by zero at the
        // centre.
        const double grow = 1.0 + kRingOffset / std::max(std::hypot(dx, dy), 0.000001);
        const Vec2 ringPoint = frame.back({g[0] + dx * grow, g[1] + dy * grow});
        controls.points.push_back(ringPoint);
        controls.shifts.push_back({0.0, 0.0});
        controls.ring.push_back(ringPoint);
    }

    controls.eyeA = positions(points, kEyeA);
    controls.eyeB = positions(points, kEyeB);
    controls.lips = positions(points, kLips);
    controls.nose = positions(points, kNose);
    // Zero shifts pin these features, so the push on the sides does not drag them along.
    for (const auto* feature : {&controls.eyeA, &controls.eyeB, &controls.lips, &controls.nose})
        for (const Vec2& p : *feature) {
            controls.points.push_back(p);
            controls.shifts.push_back({0.0, 0.0});
        }
    for (const std::int32_t i : kBrow) {
        controls.points.push_back(points[static_cast<std::size_t>(i)]);
        controls.shifts.push_back({0.0, 0.0});
    }
    return controls;
}

} // namespace smooth_face
