#pragma once
// Steady landmarks for every face the geometry worker follows. Each frame's accepted meshes are
// matched to tracked faces; a face's rigid motion is separated from its shape (a reference shape
// captured once, a similarity fit per mesh), both are low-pass filtered and held behind small dead
// bands so a still face stands still, and the landmarks are rebuilt from the filtered pose and
// shape. Faces without a mesh coast for five steps while their warp strength fades, are held while
// their region is only skipped, and are parked for 1.5 s so a returning face keeps its id.
// Positions are pixels of the frame the meshes are given in; times are seconds. Worker thread only.

#include "geometry/landmark_tables.h"
#include "geometry/one_euro.h"

#include <array>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace smooth_face {

struct Face {
    std::uint64_t id = 0;
    double refTime = 0.0;   // creation time, then the time of the reference capture
    double lastTime = -1.0; // time of the last update
    double weight = 0.0;    // warp strength, 0..1
    double yaw = 0.0;       // smoothed head yaw in degrees (0 after an untrusted update)
    double width = 0.0;     // distance of landmarks 234 and 454 at the last update
    double refScale = 0.0;  // face width at the reference capture
    bool hasRef = false;
    std::vector<std::array<double, 3>> ref; // reference shape in face widths around the stable mean
    OneEuro poseFilter{3.0, 200.0, 10.0, 1, 6};
    OneEuro shapeFilter{0.6, 20.0, 1.5, kPoints, 3};
    std::deque<double> ratioHistory; // face-length ratios of the last good updates, at most 90
    Points points{};                 // the smoothed landmarks
    Vec2 centre{};                   // mean of the stable points of the last mesh
    std::int32_t missed = 0;         // consecutive steps without a mesh
    bool updated = false;
    bool held = false; // kept unchanged in the last step because its region was only skipped
    Vec2 prevTranslation{};
    Vec2 translationVelocity{}; // pixels per second
    double weightAtMiss = 0.0;
    bool shapeFilterReady = false;
    bool velocityValid = false;
    bool skipVelocity = false;
    double yawState = 0.0;
    bool yawReady = false;
    std::vector<double> heldPose;  // 6 when filled
    bool followingTranslation = false; // the position left its dead band and follows the filter
    double restStart = -1.0;           // since when a following face has been slow, or -1
    std::vector<double> heldShape; // 1434 when filled
    std::vector<double> shape;     // the canonical shape the points are built from
    Points velocity{};             // per-landmark displacement per update
};

// The face was found in the frame just stepped: meshed there, or held because its region was only
// skipped. A coasting face was not: its mesh failed or it left (a jump, a cut) and its landmarks
// still describe where it was, so nothing face-bound (makeup, masks, fields) is drawn from it.
inline bool seenNow(const Face& face) {
    return face.updated && face.missed == 0;
}

// Folds one mesh into a tracked face (the smoothing update). `width`, `height`: frame size in
// pixels (0 or less disables the edge test); `dt`: the tracker's step interval, positive.
void updateFace(Face& face, double t, const Landmarks& mesh, double score, double width, double height, double dt);

struct TrackerMesh {
    Landmarks landmarks{};
    double score = 0.0;
};

class Tracker {
public:
    // One frame: the accepted meshes (each updates exactly one face, in order) and the centres of
    // regions kept but not meshed this frame (a face near one is held instead of coasting).
    void step(double t, const std::vector<TrackerMesh>& meshes, const std::vector<Vec2>& holdPoints, double width,
              double height);
    // Forgets every face and the last time; ids keep counting.
    void reset();

    const std::vector<Face>& faces() const noexcept { return faces_; }
    const std::vector<std::pair<Face, double>>& lost() const noexcept { return lost_; }
    std::uint64_t nextId() const noexcept { return nextId_; }
    double lastTime() const noexcept { return lastTime_; }

private:
    std::vector<Face> faces_;
    std::vector<std::pair<Face, double>> lost_; // parked faces with the time they were lost
    std::uint64_t nextId_ = 1;
    double lastTime_ = -1.0;
};

} // namespace smooth_face
