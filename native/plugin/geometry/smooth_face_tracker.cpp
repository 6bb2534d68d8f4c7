// The tracker step: meshes matched to tracked faces (with a prediction for coasting ones), parked
// faces revived, new faces made; unmatched faces held, coasting or parked.
#include "geometry/smooth_face_tracker.h"

#include <algorithm>
#include <cmath>

namespace smooth_face {
namespace {

constexpr double kLostSeconds = 1.5;
constexpr std::int32_t kCoastSteps = 5;

Vec2 stableCentre(const Landmarks& mesh) {
    Vec2 c{0.0, 0.0};
    for (const std::int32_t i : kStable) {
        c[0] += double{mesh[static_cast<std::size_t>(i)][0]} / static_cast<double>(kStable.size());
        c[1] += double{mesh[static_cast<std::size_t>(i)][1]} / static_cast<double>(kStable.size());
    }
    return c;
}

// Where a face is expected in the step being made: its last centre, moved on by its mean
// stable-point velocity (a displacement per update) for every step since its last mesh, this one
// included. Only the association uses it; where a face is drawn is measured on the drawn frame.
Vec2 predictedCentre(const Face& face) {
    Vec2 p = face.centre;
    if (!face.velocityValid)
        return p;
    Vec2 v{0.0, 0.0};
    for (const std::int32_t i : kStable) {
        v[0] += face.velocity[static_cast<std::size_t>(i)][0] / static_cast<double>(kStable.size());
        v[1] += face.velocity[static_cast<std::size_t>(i)][1] / static_cast<double>(kStable.size());
    }
    const double steps = face.missed + 1.0;
    p[0] += steps * v[0];
    p[1] += steps * v[1];
    return p;
}

double distance(const Vec2& a, const Vec2& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// A face found again after missing frames starts its pose filtering afresh.
void restart(Face& face) {
    face.poseFilter.restart();
    face.heldPose.clear();
    face.followingTranslation = false;
    face.restStart = -1.0;
    face.velocityValid = false;
    face.skipVelocity = true;
}

} // namespace

void Tracker::reset() {
    faces_.clear();
    lost_.clear();
    lastTime_ = -1.0;
}

void Tracker::step(double t, const std::vector<TrackerMesh>& meshes, const std::vector<Vec2>& holdPoints, double width,
                   double height) {
    const double dt = lastTime_ >= 0.0 && t > lastTime_ ? std::min(t - lastTime_, 0.1) : 1.0 / 30.0;
    lastTime_ = t;
    std::erase_if(lost_, [t](const std::pair<Face, double>& entry) { return t - entry.second > kLostSeconds; });

    std::vector<bool> matched(faces_.size(), false);
    std::vector<Face> added;
    for (const TrackerMesh& mesh : meshes) {
        const Vec2 c = stableCentre(mesh.landmarks);
        const auto& a = mesh.landmarks[234];
        const auto& b = mesh.landmarks[454];
        const double w = double{std::hypot(a[0] - b[0], a[1] - b[1])};

        double best = 0.8 * w;
        std::size_t candidate = faces_.size();
        for (std::size_t i = 0; i < faces_.size(); ++i) {
            if (matched[i])
                continue;
            // A face that turns back (a sway) is nearer where it was than where its velocity led:
            // either place matches.
            const double d = std::min(distance(predictedCentre(faces_[i]), c), distance(faces_[i].centre, c));
            if (d < best) {
                best = d;
                candidate = i;
            }
        }
        if (candidate < faces_.size()) {
            matched[candidate] = true;
            Face& face = faces_[candidate];
            if (face.missed != 0)
                restart(face);
            updateFace(face, t, mesh.landmarks, mesh.score, width, height, dt);
            continue;
        }

        best = 1.2 * w;
        std::size_t revived = lost_.size();
        for (std::size_t i = 0; i < lost_.size(); ++i) {
            const double d = distance(lost_[i].first.centre, c);
            if (d < best) {
                best = d;
                revived = i;
            }
        }
        if (revived < lost_.size()) {
            Face face = std::move(lost_[revived].first);
            lost_.erase(lost_.begin() + static_cast<std::ptrdiff_t>(revived));
            restart(face);
            updateFace(face, t, mesh.landmarks, mesh.score, width, height, dt);
            added.push_back(std::move(face));
            continue;
        }

        Face face;
        face.id = nextId_++;
        face.refTime = t;
        face.lastTime = -1.0;
        updateFace(face, t, mesh.landmarks, mesh.score, width, height, dt);
        added.push_back(std::move(face));
    }

    std::vector<Face> kept;
    kept.reserve(faces_.size() + added.size());
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        Face& face = faces_[i];
        if (matched[i]) {
            kept.push_back(std::move(face));
            continue;
        }
        const double reach = 0.8 * std::max(1.0, face.width);
        const bool nearHold = std::any_of(holdPoints.begin(), holdPoints.end(),
                                          [&](const Vec2& h) { return distance(face.centre, h) < reach; });
        if (nearHold) {
            face.held = true;
            kept.push_back(std::move(face));
            continue;
        }
        face.held = false;
        const std::int32_t n = face.missed;
        face.missed = n + 1;
        if (n < kCoastSteps) {
            if (face.velocityValid) {
                const double glide = std::pow(0.8, n + 1);
                for (std::size_t k = 0; k < kPoints; ++k) {
                    face.points[k][0] += face.velocity[k][0] * glide;
                    face.points[k][1] += face.velocity[k][1] * glide;
                }
            }
            if (n == 0)
                face.weightAtMiss = face.weight;
            face.weight = face.weightAtMiss * (1.0 - smoothstep(0.0, 6.0, n + 1));
            kept.push_back(std::move(face));
        } else if (face.hasRef) {
            face.weight = 0.0;
            lost_.emplace_back(std::move(face), t);
        }
    }
    for (Face& face : added)
        kept.push_back(std::move(face));
    faces_ = std::move(kept);
}

} // namespace smooth_face
