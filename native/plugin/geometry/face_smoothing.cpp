// The smoothing update of one tracked face: reference capture, similarity fit, filtered and
// dead-banded pose and shape, rebuilt landmarks, yaw, face-length ratio and warp weight.
#include "geometry/smooth_face_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace smooth_face {
namespace {

using Vec3 = std::array<double, 3>;

Vec3 at(const Landmarks& mesh, std::int32_t i) {
    return {double{mesh[static_cast<std::size_t>(i)][0]}, double{mesh[static_cast<std::size_t>(i)][1]},
            double{mesh[static_cast<std::size_t>(i)][2]}};
}

double planar(const Landmarks& mesh, std::int32_t a, std::int32_t b) {
    const Vec3 p = at(mesh, a), q = at(mesh, b);
    return std::hypot(p[0] - q[0], p[1] - q[1]);
}

// Edge weight: the oval's distance from the frame border in face widths, faded over 0..0.15.
double edgeWeight(const Landmarks& mesh, double width, double height) {
    if (!(width > 0.0 && height > 0.0))
        return 1.0;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const std::int32_t i : kOval) {
        const Vec3 p = at(mesh, i);
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
        maxX = std::max(maxX, p[0]);
        maxY = std::max(maxY, p[1]);
    }
    const auto& a = mesh[234];
    const auto& b = mesh[454];
    const float w32 = std::hypot(a[0] - b[0], a[1] - b[1]);
    const double e = std::min({minX, minY, width - maxX, height - maxY}) / std::max(double{w32}, 0.000001);
    return smoothstep(0.0, 0.15, e);
}

double median(std::deque<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// A held value creeps after a filter that is still converging on a still face, by ever smaller
// steps; it only moves once the excess over the band reaches this share of the band, so a still
// face comes to rest completely instead of drifting by fractions of a pixel for seconds.
constexpr double kMinStepShare = 0.05;

// Moves `held` toward `target` over the entries [begin, end) by what exceeds `band` in length;
// says whether it moved.
bool deadBand(std::vector<double>& held, const std::vector<double>& target, std::size_t begin, std::size_t end,
              double band) {
    double length = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        length += (target[i] - held[i]) * (target[i] - held[i]);
    length = std::sqrt(length);
    if (!(length > band) || length - band <= kMinStepShare * band)
        return false;
    const double fraction = (length - band) / length;
    for (std::size_t i = begin; i < end; ++i)
        held[i] += (target[i] - held[i]) * fraction;
    return true;
}

// A face whose position left its dead band is moving: it follows the filtered position exactly
// (a band dragged along would keep it a band's width behind the motion, the lips and makeup a
// pixel or more off the moving mouth) until its speed, in reference face widths a second, has
// stayed below this for this long; then the band holds it still again. A sway's turn is shorter.
constexpr double kRestSpeed = 0.1;
constexpr double kRestSeconds = 0.4;

void holdTranslation(Face& face, const std::vector<double>& filtered, double t, double speed, double band) {
    if (!face.followingTranslation) {
        face.followingTranslation = deadBand(face.heldPose, filtered, 0, 2, band);
        face.restStart = -1.0;
        return;
    }
    face.heldPose[0] = filtered[0];
    face.heldPose[1] = filtered[1];
    if (speed >= kRestSpeed)
        face.restStart = -1.0;
    else if (face.restStart < 0.0)
        face.restStart = t;
    else if (t - face.restStart >= kRestSeconds)
        face.followingTranslation = false;
}

// Rotation matrix of a rotation vector (Rodrigues; first order below 1e-12 rad).
std::array<double, 9> rotationOf(double wx, double wy, double wz) {
    const double phi = std::sqrt(wx * wx + wy * wy + wz * wz);
    if (phi < 0.000000000001)
        return {1, -wz, wy, wz, 1, -wx, -wy, wx, 1};
    const double ux = wx / phi, uy = wy / phi, uz = wz / phi;
    const double c = std::cos(phi), s = std::sin(phi), k = 1.0 - c;
    return {c + k * ux * ux,      k * ux * uy - s * uz, k * ux * uz + s * uy, k * uy * ux + s * uz, c + k * uy * uy,
            k * uy * uz - s * ux, k * uz * ux - s * uy, k * uz * uy + s * ux, c + k * uz * uz};
}

void untrustedUpdate(Face& face, double t, const Landmarks& mesh, double w, double h, const Vec2& centre) {
    face.weight = std::max(0.0, face.weight * std::exp(-h / 0.15));
    for (std::size_t i = 0; i < kPoints; ++i)
        face.points[i] = {double{mesh[i][0]}, double{mesh[i][1]}};
    face.lastTime = t;
    face.yaw = 0.0;
    face.width = w;
    face.missed = 0;
    face.updated = true;
    face.held = false;
    face.centre = centre;
}

} // namespace

void updateFace(Face& face, double t, const Landmarks& mesh, double score, double width, double height, double dt) {
    const double w = planar(mesh, 234, 454);
    const double h = dt;
    const double ew = edgeWeight(mesh, width, height);
    const Points previous = face.points;
    const bool wasUpdated = face.updated;
    Vec2 c{0.0, 0.0};
    for (const std::int32_t i : kStable) {
        const Vec3 p = at(mesh, i);
        c[0] += p[0] / static_cast<double>(kStable.size());
        c[1] += p[1] / static_cast<double>(kStable.size());
    }
    const bool good = score > 0.7 && ew > 0.6;
    const bool trusted = face.hasRef || (score > 0.7 && ew > 0.8);
    if (!trusted)
        return untrustedUpdate(face, t, mesh, w, h, c);

    // Reference capture. The velocity measured against the pose before it would be meaningless.
    if (!face.hasRef) {
        Vec3 mean{};
        for (const std::int32_t i : kStable) {
            const Vec3 p = at(mesh, i);
            for (std::size_t k = 0; k < 3; ++k)
                mean[k] += p[k] / static_cast<double>(kStable.size());
        }
        const double scale = std::max(w, 0.000001);
        face.ref.resize(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            const Vec3 p = at(mesh, static_cast<std::int32_t>(i));
            for (std::size_t k = 0; k < 3; ++k)
                face.ref[i][k] = (p[k] - mean[k]) / scale;
        }
        face.refScale = scale;
        face.hasRef = true;
        face.refTime = t;
        face.skipVelocity = true;
    }

    // Fit of the reference onto the mesh on the stable points.
    std::vector<Vec3> a, b;
    a.reserve(kStable.size());
    b.reserve(kStable.size());
    for (const std::int32_t i : kStable) {
        a.push_back(face.ref[static_cast<std::size_t>(i)]);
        b.push_back(at(mesh, i));
    }
    const Similarity fit = absoluteOrientation(a, b);
    const auto& R = fit.rotation;
    const auto& T = fit.translation;
    // A degenerate fit (all stable points in one place) cannot carry a pose: follow the raw mesh.
    if (!(fit.scale > 1e-9) || !std::isfinite(fit.scale))
        return untrustedUpdate(face, t, mesh, w, h, c);

    // Canonical shape and its filter, on good frames only.
    if (good || !face.shapeFilterReady) {
        std::vector<double> q(kPoints * 3);
        for (std::size_t i = 0; i < kPoints; ++i) {
            const Vec3 p = at(mesh, static_cast<std::int32_t>(i));
            const double dx = p[0] - T[0], dy = p[1] - T[1], dz = p[2] - T[2];
            q[3 * i] = (R[0] * dx + R[3] * dy + R[6] * dz) / fit.scale;
            q[3 * i + 1] = (R[1] * dx + R[4] * dy + R[7] * dz) / fit.scale;
            q[3 * i + 2] = (R[2] * dx + R[5] * dy + R[8] * dz) / fit.scale;
        }
        const std::vector<double>& f = face.shapeFilter(t, q);
        face.shapeFilterReady = true;
        if (face.heldShape.empty()) {
            face.heldShape = f;
        } else {
            for (std::size_t i = 0; i < kPoints; ++i)
                deadBand(face.heldShape, f, 3 * i, 3 * i + 3, 0.003);
        }
        face.shape = face.heldShape;
    }

    // Pose: translation in reference face widths, log scale, rotation vector.
    const double cosTheta = std::clamp((R[0] + R[4] + R[8] - 1.0) * 0.5, -1.0, 1.0);
    const double theta = std::acos(cosTheta);
    const double k = theta < 0.000000001 ? 0.5 : theta / (2.0 * std::sin(theta));
    const std::vector<double> pose = {T[0] / face.refScale, T[1] / face.refScale, std::log(fit.scale),
                                      k * (R[7] - R[5]),    k * (R[2] - R[6]),    k * (R[3] - R[1])};
    const std::vector<double>& filtered = face.poseFilter(t, pose);
    if (face.heldPose.empty()) {
        face.heldPose = filtered;
    } else {
        const double speed = std::hypot(face.poseFilter.deriv[0], face.poseFilter.deriv[1]);
        const double stillness = 1.0 - smoothstep(0.15, 0.6, speed);
        holdTranslation(face, filtered, t, speed, 0.005 * stillness);
        deadBand(face.heldPose, filtered, 2, 3, 0.005 * stillness);
        deadBand(face.heldPose, filtered, 3, 6, 0.006 * stillness);
    }
    const std::vector<double>& p = face.heldPose;

    // Translation velocity.
    const Vec2 tr = {p[0] * face.refScale, p[1] * face.refScale};
    if (face.skipVelocity) {
        face.translationVelocity = {0.0, 0.0};
    } else if (face.lastTime >= 0.0 && t > face.lastTime) {
        face.translationVelocity = {(tr[0] - face.prevTranslation[0]) / (t - face.lastTime),
                                    (tr[1] - face.prevTranslation[1]) / (t - face.lastTime)};
    }
    face.prevTranslation = tr;
    face.skipVelocity = false;

    // Landmarks from the held pose and shape.
    const std::array<double, 9> Rp = rotationOf(p[3], p[4], p[5]);
    const double s = std::exp(p[2]);
    for (std::size_t i = 0; i < kPoints && 3 * i + 2 < face.shape.size(); ++i) {
        const double x = face.shape[3 * i], y = face.shape[3 * i + 1], z = face.shape[3 * i + 2];
        face.points[i] = {tr[0] + s * (Rp[0] * x + Rp[1] * y + Rp[2] * z),
                          tr[1] + s * (Rp[3] * x + Rp[4] * y + Rp[5] * z)};
    }

    // Yaw, low-passed with 0.3 s.
    const Vec3 left = at(mesh, 234), right = at(mesh, 454);
    const double raw =
        std::atan2(right[2] - left[2], std::hypot(right[0] - left[0], right[1] - left[1])) * 180.0 / std::numbers::pi;
    if (face.yawReady) {
        face.yawState += (raw - face.yawState) * (1.0 - std::exp(-h / 0.3));
    } else {
        face.yawState = raw;
        face.yawReady = true;
    }

    // Face-length ratio against the face's own long-term median.
    const double ratio = (planar(mesh, 152, 1) - planar(mesh, 13, 14)) / std::max(planar(mesh, 1, 168), 0.000001);
    if (good) {
        face.ratioHistory.push_back(ratio);
        while (face.ratioHistory.size() > 90)
            face.ratioHistory.pop_front();
    }
    const double m = face.ratioHistory.empty() ? ratio : median(face.ratioHistory);
    const double deviation = std::fabs(ratio / m - 1.0);

    // Warp weight.
    const double fadeIn = smoothstep(0.0, 0.3, t - face.refTime);
    const double confidence = smoothstep(0.55, 0.85, score);
    const double yawFactor = 1.0 - smoothstep(30.0, 50.0, std::fabs(face.yawState));
    const double ratioFactor = std::isfinite(deviation) ? 1.0 - smoothstep(0.3, 0.55, deviation) : 0.0;
    const double target = ratioFactor * yawFactor * confidence * ew * fadeIn;
    const double tau = target > face.weight ? 0.25 : 0.15;
    face.weight = std::min(fadeIn, face.weight + (target - face.weight) * (1.0 - std::exp(-h / tau)));

    face.lastTime = t;
    face.yaw = face.yawState;
    face.width = w;

    if (wasUpdated && face.missed == 0) {
        for (std::size_t i = 0; i < kPoints; ++i)
            for (std::size_t j = 0; j < 2; ++j) {
                double v = face.points[i][j] - previous[i][j];
                if (face.velocityValid)
                    v = 0.5 * v + 0.5 * face.velocity[i][j];
                face.velocity[i][j] = v;
            }
        face.velocityValid = true;
    }
    face.missed = 0;
    face.updated = true;
    face.held = false;
    face.centre = c;
}

} // namespace smooth_face
