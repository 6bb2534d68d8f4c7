#pragma once
// The face geometry worker of one filter: a thread of its own that follows each face with steady
// landmarks and builds its smoothing warp field. Render hands it the newest analysis frame (a
// single slot: a newer frame replaces one not yet taken) with the current settings, and draws with
// the kept result picked by frame number; it never waits for the worker. The engine is created
// lazily on the worker thread, dropped after a failed frame and created again after a pause of
// 1, 2, 4, then 8 seconds.

#include "face/face_records.h"
#include "geometry/geometry_engine.h"
#include "geometry/smooth_face_records.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace ov_live {
class SoloGate;
}
namespace ov::line_b {
struct ApplyFrame;
}
namespace orvane::geometry {
class RecognitionLink;
}

namespace orvane {

// The frame number that picks the newest kept result.
inline constexpr std::uint64_t kNewestFrame = std::numeric_limits<std::uint64_t>::max();

class SmoothFaceWorker {
public:
    // What the worker uses of the world; tests and benchmarks give their own.
    struct Seams {
        geometry::EngineFactory engines;           // required
        std::function<SteadyTime()> clock;         // steady clock when empty
        std::function<void(std::string_view)> log; // geometry log sink when empty
    };

    // Engines over the face model folder (runtimePath: the ONNX Runtime library, empty = the
    // folder's own). Starts the thread; throws when it cannot be started.
    explicit SmoothFaceWorker(std::filesystem::path modelDir, std::filesystem::path runtimePath = {});
    explicit SmoothFaceWorker(Seams seams);
    // Stops and joins the thread; a frame being processed is finished and not published.
    ~SmoothFaceWorker();
    SmoothFaceWorker(const SmoothFaceWorker&) = delete;
    SmoothFaceWorker& operator=(const SmoothFaceWorker&) = delete;

    // Hands over the newest frame with the output frame size every published geometry is in.
    void submit(std::shared_ptr<const FaceInput> input, std::uint32_t outW, std::uint32_t outH);
    // The 100 shape values (49 items as left, right pairs and a 50th pair) and whether smoothing
    // and shaping are wanted.
    void setShape(const std::array<float, 100>& values, bool on);
    // The per-person plan (null: none).
    void setShapeOverrides(std::shared_ptr<const ov::line_b::ApplyFrame> plan);
    // The point-control text; parsed on the worker thread only when it changed.
    void setRefine(const std::string& text);
    void setMakeup(const std::array<float, 9>& values);
    // Binds the point-control refinement to the face with this track id from the next frame on.
    void bindRefine(std::uint64_t id);
    void setSoloGate(std::shared_ptr<ov_live::SoloGate> gate);
    // The filter's streamer-profile runtime (null: none) and the recognizer's ruler folder.
    // Another runtime object starts recognition afresh on the next frame.
    void setAnchor(std::shared_ptr<geometry::RecognitionLink> runtime, std::filesystem::path rulerDir);
    // Starts a new generation: drops the pending frame and every kept result; a frame being
    // processed is not published and the next frame starts from a reset tracker.
    void clear();
    // The kept result with the largest frame number not above `frameNumber` (the older of equal
    // ones), or null. kNewestFrame picks the newest.
    std::shared_ptr<const SmoothFaceResult> pick(std::uint64_t frameNumber) const;
    // The engine's provider mode (0 before the first engine: 1 DirectML, 2 CPU after a DirectML
    // attempt, 3 CPU).
    std::uint32_t gpuState() const;
    // Starts keeping the recognised-face snapshot and returns a copy of it.
    AnchorFaceSet anchorFaces();
    // The same into the caller's set, reusing its storage (the render thread's form).
    void anchorFaces(AnchorFaceSet& out);
    // Idle: nothing pending and no frame being processed (for tests and shutdown checks).
    bool ready() const;

    // Results kept for pick.
    static constexpr std::size_t kKeptResults = 6;
    // Pause after the given number of consecutive failed frames: 1, 2, 4, then 8 s.
    static std::chrono::seconds retryPause(std::uint32_t failures);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

namespace geometry {
// Where workers without a log seam write their lines (standard error until set; the module routes
// it to OBS's log).
void setLogSink(std::function<void(std::string_view)> sink);
void log(std::string_view line);
} // namespace geometry

} // namespace orvane
