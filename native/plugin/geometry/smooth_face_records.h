#pragma once
// What the face geometry worker publishes for the render road: per frame, the faces it tracked
// with their meshes, the faces kept for still export, and its timing and counts. Published
// records are immutable and shared as shared_ptr<const SmoothFaceResult>.

#include "face/face_records.h"

#include <cstdint>
#include <vector>

namespace orvane {

inline constexpr size_t kMeshValues = 956; // 478 points as (x, y)

// One face kept for still export: mesh points in pixels of the analysed frame.
struct StillFaceLm {
    uint64_t id = 0;
    float yaw = 0;
    std::vector<float> points;
};

struct SmoothFace {
    uint64_t trackId = 0;
    double yaw = 0;
    std::vector<float> mesh; // normalised to the frame
};

// A tagged face for streamer recognition.
struct AnchorFaceTag {
    uint64_t trackId = 0;
    float x = 0, y = 0, width = 0, height = 0;
    int32_t personId = 0;
    float score = 0;
    bool flag = false;
};

struct AnchorFaces {
    double inputTime = -1;
    bool flag = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<AnchorFaceTag> faces;
};

struct SmoothFaceResult {
    uint64_t frameNumber = 0;
    SteadyTime captureTime{};
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<SmoothFace> faces;
    std::vector<StillFaceLm> stillFaces;
    double totalMs = 0, meshMs = 0, fieldMs = 0, detectMs = 0, shapeMs = 0;
    bool detectorRan = false;
    uint32_t detected = 0, meshed = 0, coasted = 0;
};

} // namespace orvane
