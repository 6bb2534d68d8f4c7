#pragma once
// Face regions the geometry worker follows between detector runs: each region is made from a
// detection, calibrated against its first mesh, and then moved with its face's mesh from frame to
// frame. Also the rules deciding when the detector runs, which weak detections are kept and which
// regions are meshed on a frame. Positions are pixels of the analysis frame.

#include "face/detection.h"
#include "geometry/geometry_engine.h"

#include <cstdint>
#include <vector>

namespace orvane::geometry {

struct Roi {
    float cx = 0.0f;
    float cy = 0.0f;
    float size = 0.0f;      // side of the face square
    float angle = 0.0f;     // crop turn in radians
    float offsetX = 0.0f;   // region centre from mesh centre along the eye line, in face widths
    float offsetY = 0.0f;   // the same across the eye line
    float sizeRatio = 0.0f; // region size over mesh face width
    std::uint8_t calibrated = 0;
    std::uint32_t tag = 0; // presence track id of the detection that made the region (0 = none)

    RotatedRegion rotated() const { return {cx, cy, size, angle}; }
};

// Centre (mean of 21 stable points), face width (points 234 to 454) and roll (eye line 33 to 263).
struct MeshFrame {
    double cx = 0.0;
    double cy = 0.0;
    double width = 0.0;
    double roll = 0.0;
};
MeshFrame meshFrame(const Landmarks& mesh);

// What the worker keeps of its regions between frames.
struct RegionState {
    std::vector<Roi> rois;     // followed regions, at most 6
    std::vector<Roi> soloRois; // solo mode: every face candidate of the last detection pass
    std::int64_t lastDetectNs = 0;
    bool detectedOnce = false;
    std::uint32_t usableFaces = 0;
    std::uint32_t meshCursor = 0;

    void reset();
};

inline constexpr std::size_t kMaxRegions = 6;
inline constexpr std::int64_t kFollowNs = 100'000'000; // the detector rests at most 100 ms

// The detector runs unless regions were found, there are at least as many as tracked faces and
// the last run is less than 100 ms old.
bool detectorDue(const RegionState& state, std::size_t trackedFaces, std::int64_t captureNs);

// A detection is large enough to mesh: 1.5 x its size is at least 38 pixels.
bool usableDetection(const face_detail::Detection& d);

// Keeps detections scoring 0.75 or more, and weaker ones whose centre lies within half a region's
// size of a followed region (or, in solo mode, of a candidate region of the last pass).
std::vector<face_detail::Detection> keepNearKnown(std::vector<face_detail::Detection> found,
                                                  const std::vector<Roi>& rois, const std::vector<Roi>* soloRois);

// A new region for a detection: its square, the angle of the last previous region whose centre
// lies within half its size, and the tag.
Roi regionFor(const face_detail::Detection& d, const std::vector<Roi>& previous, std::uint32_t tag);

// Which of n regions get a mesh this frame: all when n is within the budget (3, or 2 on a frame
// where the detector ran and n >= 3), otherwise a round-robin window; the cursor's next value.
struct MeshPlan {
    std::vector<bool> meshed;
    std::uint32_t cursor = 0;
};
MeshPlan meshBudget(std::size_t regions, bool detectorRan, std::uint32_t cursor);

// The region moved with its new mesh (calibrated on its first mesh so that it stays the same square
// relative to the face).
Roi followMesh(Roi region, const MeshFrame& mesh);

// The moved region, or its previous square when it moved less than a quarter pixel (centre and
// size) and turned less than 0.002 rad. A still face is then meshed on exactly the same crop every
// frame: the mesh model's answer depends a little on the crop, and a crop following every last
// fraction of a pixel of that answer would keep the landmarks creeping.
Roi settleRegion(const Roi& previous, Roi moved);

} // namespace orvane::geometry
