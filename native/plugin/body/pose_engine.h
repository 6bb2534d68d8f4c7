#pragma once
// The single-person pose engine: finds the person with the pose detector, follows them with a
// rotated region of interest, runs the 33-point landmark model with segmentation on its crop,
// measures the body, finds the walls beside it and keeps the gender lock. ONNX Runtime is the face
// analysis runtime's process-wide library; DirectML is tried first, the CPU is the fallback. Used
// by its worker's thread only.

#include "body/body_records.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace body_shape {

// Model file names in the model folder and the names of the models the plug-in may carry inside.
inline constexpr const char* kDetectorModel = "body_pose_detection.onnx";
inline constexpr const char* kLandmarkModel = "body_pose_landmarks_full.onnx";
inline constexpr const char* kGenderModel = "gender_model_fp16.onnx";
inline constexpr const char* kDetectorResource = "OV_BODY_POSE_DET";
inline constexpr const char* kLandmarkResource = "OV_BODY_POSE_LMK";
inline constexpr const char* kGenderResource = "OV_GENDER";

// What the engine asks of the rest of the plug-in: the feature switches, the test faults and the
// models the module carries inside. Empty functions mean: switch off, no fault, nothing carried.
struct Services {
    std::function<bool(std::string_view)> featureEnabled;
    std::function<bool(std::string_view)> faultInjected;
    std::function<std::span<const std::byte>(std::string_view)> embeddedModel;
};

// Why the body models left DirectML for the process (0 none, 1 library missing, 2 no provider
// interface, 3 options or models failed on it, 4 an inference failed on it).
std::int32_t gpuFallbackReason();
// True once a body inference failed on DirectML: every later body engine starts on the CPU.
bool gpuFailed();
// Marks that failure (reason 4).
void markGpuFailed();

class Engine {
public:
    // Throws "body_model_missing" (injected fault), "body_runtime_missing", "body_runtime_version"
    // or ONNX Runtime's error when a CPU session cannot be made.
    Engine(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath, bool allowGpu,
           Services services = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One frame. Throws ONNX Runtime's errors and "body_model_shape" for outputs of another shape.
    Observation run(const Input& input);
    // Forgets the region: the next run starts with the detector.
    void resetTracking();
    void forceRoi(float cx, float cy, float size, float angle);
    bool usesGpu() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace body_shape
