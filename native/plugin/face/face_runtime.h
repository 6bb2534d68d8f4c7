#pragma once
// The face analysis engine of one face worker: ONNX Runtime loaded once per process, the detector,
// mesh and two segmentation sessions, and the tracking, schedule, segmentation and speed state
// kept across frames. Used by one worker thread at a time.

#include "face/face_records.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace ov_live {
class SoloGate;
}

namespace orvane {

class FaceRuntime {
public:
    // Loads the runtime (runtimePath, or modelDir/libonnxruntime.so.1 when empty) and opens the
    // sessions from modelDir. Throws what loading or session creation throws.
    FaceRuntime(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath);
    ~FaceRuntime();
    FaceRuntime(const FaceRuntime&) = delete;
    FaceRuntime& operator=(const FaceRuntime&) = delete;

    // The sessions run on DirectML.
    bool usesGpu() const noexcept;
    // Forgets tracks (ids keep counting), the detection schedule, the direction probe state, the
    // whole-frame map and the speed marks.
    void resetTracking();
    // Back to upright: forgets the probe state, the tracks and the schedule.
    void forgetDirection();
    // The presence gate this engine's live-solo frames are picked with (may be null).
    void setSoloGate(std::shared_ptr<ov_live::SoloGate> gate);

    // Analyses one frame: a pass at the remembered orientation and, when it finds no face and none
    // was seen lately, at most once a second a probe of the other three quarter turns. Throws
    // std::invalid_argument "face_frame_invalid" for a frame out of range, and what the models throw.
    FaceResult infer(const FaceInput& input);
    // One analysis pass on the frame as it stands (no orientation probe, no finishing step).
    FaceResult inferUpright(const FaceInput& input);

    struct Impl;
    Impl& impl() noexcept { return *impl_; }
    const Impl& impl() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

namespace face_detail {
// The machine's hardware thread count, read once per process (0 when the system does not tell).
unsigned availableConcurrency();
} // namespace face_detail

// Process-wide DirectML fallback reason: 0 none, 1 no DirectML library, 2 no DirectML provider
// interface, 3 DirectML options or sessions failed, 4 an inference failed on DirectML.
std::int32_t faceGpuFallbackReason() noexcept;
// Records that an inference failed on DirectML: every later engine of the process uses the CPU.
void markFaceGpuFailed() noexcept;
bool faceGpuFailed() noexcept;

} // namespace orvane
