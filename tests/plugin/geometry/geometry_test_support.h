#pragma once
// Synthetic faces and a scripted engine for the geometry tests and benchmark: plausible 478-point
// meshes placed, turned and yawed at will, a detector and mesh model that find exactly the faces
// of the current scene, frames with given frame numbers and capture times, and a wait for the
// worker to go idle.

#include "geometry/geometry_engine.h"
#include "geometry/smooth_face_worker.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

// A face mesh with its cheek points 234 and 454 `width` pixels apart around (cx, cy), turned by
// `roll` radians, its z such that the mesh reads `yawDegrees` of yaw.
geometry::Landmarks syntheticMesh(double cx, double cy, double width, double roll = 0.0, double yawDegrees = 0.0);

// A black opaque frame with the given frame number, captured `captureMs` after the clock's epoch.
std::shared_ptr<FaceInput> frame(std::uint32_t width, std::uint32_t height, std::uint64_t frameNumber,
                                 double captureMs);

struct SceneFace {
    double cx = 0.0;
    double cy = 0.0;
    double width = 100.0; // face width in analysis pixels
    double roll = 0.0;
    double yaw = 0.0;
    float detectorScore = 0.95f;
    double meshScore = 0.99;
};

// An engine that sees the faces of its scene: the detector returns every scene face (box 1.2 face
// widths), the mesh model the scene face nearest the region's centre within its size.
class ScriptedEngine {
public:
    geometry::EngineFactory factory();

    void setScene(std::vector<SceneFace> faces);

    std::mutex mutex;
    // Calls into the engine (creation, detector, mesh), counted before they wait for the mutex: a
    // test that holds the mutex sees by it that the worker has taken its frame.
    std::atomic<int> entered{0};
    std::vector<SceneFace> scene;
    std::uint8_t providerMode = geometry::kCpuOnly;
    int created = 0;
    int detections = 0;                          // detector runs
    int meshes = 0;                              // mesh runs
    int failCreations = 0;                       // the next n creations throw
    int failDetections = 0;                      // the next n detector runs throw
    std::vector<bool> gpuRequests;               // useGpu of every creation
    std::vector<geometry::RotatedRegion> meshed; // regions of the mesh runs
};

// Waits until the engine has been entered more than `before` times; false after two seconds.
bool waitEntered(const ScriptedEngine& engine, int before,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// Waits until the worker is idle; false after two seconds.
bool waitIdle(const SmoothFaceWorker& worker, std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

} // namespace orvane::test
