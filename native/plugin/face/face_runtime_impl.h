#pragma once
// The engine behind orvane::FaceRuntime. The per-frame procedure composes the stages below:
// detection (or the schedule's anchors), meshes, the tracker, the segmentation tasks and speeds.

#include "face/detect_stage.h"
#include "face/detection.h"
#include "face/face_masks.h"
#include "face/face_records.h"
#include "face/face_runtime.h"
#include "face/face_speed.h"
#include "face/mesh_stage.h"
#include "face/ort/ort_handles.h"
#include "face/row_bands.h"
#include "face/segmentation_maps.h"
#include "face/task_pool.h"
#include "face/tracking.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

namespace orvane {

namespace face_detail {

// Intra-operation threads of the CPU sessions. Only the detector's full-size frame gains from more
// than one: the mesh and segmentation runs (256 x 256, many small operators) lose more to waking
// the pool's threads for each operator than the threads win, and they run beside each other.
struct ThreadBudget {
    std::uint32_t detectorThreads = 1;
    std::uint32_t meshThreads = 1;
    std::uint32_t segmentThreads = 1;
};
// 8+ usable hardware threads (usableThreads): 4/1/1; 4..7: 2/1/1; fewer or unknown (0): 1/1/1.
ThreadBudget threadBudget(unsigned hardwareThreads);

// File names inside the face model folder.
inline constexpr const char* kDetectorModel = "face_detector.onnx";
inline constexpr const char* kMeshModel = "face_mesh.onnx";
inline constexpr const char* kSegmentModel = "selfie_multiclass_256.onnx";
inline constexpr const char* kDirectMlLibrary = "libDirectML.so";

// A source frame at one quarter turn.
struct FrameKey {
    std::uint64_t generation = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t turn = 0;
    bool operator==(const FrameKey&) const = default;
};

// The half-size detector pass (for faces too large for the full-size one) is worth running when
// the full-size pass found nothing: at once while faces are remembered or on a new frame key (a
// new source, size or turn), else at most every 250 ms.
bool reducedPassDue(const FrameKey& key, SteadyTime now, const FrameKey& lastKey, SteadyTime lastAt,
                    bool facesRemembered);

// State of the quarter-turn probe, kept for the per-frame procedure.
struct ProbeState {
    std::uint64_t generation = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SteadyTime captureTime{};
    SteadyTime lastProbe{};
    bool probed = false;
    SteadyTime lastDetection{};
    bool detected = false;
};

} // namespace face_detail

struct FaceRuntime::Impl {
    enum ProviderMode : std::uint8_t { kDirectMl = 1, kCpuAfterDirectMl = 2, kCpuAfterGpuFailure = 3 };
    // Side tasks that may run at once: the whole-frame segmentation (which outlives a pass), the
    // face-atlas segmentation, the work made ahead, the forehead zones, the neck zones, the body
    // channel and the skin tone. With a worker each, none waits behind another.
    static constexpr std::size_t kSideTasks = 7;

    Impl(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Opens the four sessions, DirectML first unless an inference already failed there; returns the
    // provider mode.
    std::uint8_t createSessions(const std::filesystem::path& modelDir, ort::SessionOptions& cpuOptions,
                                const face_detail::ThreadBudget& budget);

    // --- stages -------------------------------------------------------------------------------
    // Detector passes for the frame (schedule refreshed, previous detections kept while live solo).
    std::vector<face_detail::Detection> detect(const FaceInput& input, FaceResult& result);
    // Meshes the candidates in order.
    face_detail::MeshOutcome mesh(const FaceInput& input, const std::vector<face_detail::Detection>& candidates,
                                  FaceResult& result);
    // One segmentation run on tiles cut from `input`. Throws "face_semantic_shape".
    face_detail::SkinMaps segmentWith(const ort::Session& session, const FaceInput& input,
                                      const std::vector<Box4>& sourceBoxes, const std::vector<Box4>& tileBoxes) const;
    // Starts the face-atlas segmentation of this frame on its own thread; it writes its run time in
    // *elapsedMs. The caller keeps input, layout and elapsedMs alive until the future is released.
    face_detail::TaskResult<face_detail::SkinMaps> startFaceAtlas(const FaceInput& input, const face_detail::AtlasLayout& layout,
                                                      double* elapsedMs);
    // Takes a finished whole-frame segmentation (never waits) and starts a new one when the frame
    // has detections and the cached map is missing, 250 ms old or newer than the frame.
    void refreshFrameMap(const FaceInput& input, bool hasDetections, FaceResult& result);
    // The cached whole-frame any-skin map when it belongs to this frame's source, size and turn.
    const std::vector<float>* frameMapFor(const FaceInput& input) const;
    bool frameMapPending() const noexcept { return pendingFrameMaps.valid(); }
    // Speeds of a published result (see face_speed.h).
    void updateSpeed(FaceResult& result, const FaceInput& input) { speeds.update(result, input); }

    // One analysis pass on the frame as it stands (see FaceRuntime::inferUpright).
    FaceResult inferUpright(const FaceInput& input);
    // The whole analysis of a frame with the quarter-turn probe and the finishing step.
    FaceResult infer(const FaceInput& input);

    void resetTracking();
    void forgetDirection();
    // Forgets when the last probe ran and when a face was last seen (the frame identity stays).
    void forgetProbes();

    // --- members (destroyed in reverse order: the pending task first, the environment last) ----
    ort::Env env;
    ort::Session detector;
    ort::Session meshSession;
    ort::Session faceSegmenter;
    ort::Session frameSegmenter;
    ort::MemoryInfo memory;
    face_detail::ThreadBudget budget;
    face_detail::Tracker tracker;
    face_detail::DetectionSchedule schedule;
    std::uint32_t direction = 0; // remembered quarter turns
    face_detail::ProbeState probe;
    std::shared_ptr<ov_live::SoloGate> soloGate;
    bool liveSolo = false;        // the presence gate takes part in this frame
    std::uint32_t gatedWidth = 0; // source frame size the gate boxes are scaled for
    std::uint32_t gatedHeight = 0;
    std::uint32_t rotation = 0;           // quarter turns of the frame being analysed
    face_detail::FrameKey reducedPassKey; // frame of the last half-size detector pass
    SteadyTime reducedPassAt{};
    std::vector<face_detail::Detection> previousDetections;
    std::array<double, face_timing::kStageCount> stageMs{};
    double backgroundMsSum = 0.0;
    face_detail::SpeedTracker speeds;
    std::vector<float> frameMap; // whole-frame any-skin map
    std::uint64_t frameMapGeneration = 0;
    std::uint32_t frameMapWidth = 0;
    std::uint32_t frameMapHeight = 0;
    std::uint32_t frameMapTurn = 0; // quarter turns of the frame the map was made from
    SteadyTime frameMapTime{};
    std::uint64_t frameMapVersion = 0; // counts the maps installed (and the resets that drop one)
    // The whole-frame map sampled at the mask size, from map version sampledMapVersion: the map
    // stays for several frames, and each of them needs the same samples.
    std::shared_ptr<const std::vector<std::uint8_t>> sampledMap;
    std::uint64_t sampledMapVersion = 0;
    std::size_t sampledMapSide = 0;
    std::uint64_t resetCount = 0;
    std::uint64_t pendingResetCount = 0;
    FaceInput segmentInput;
    std::uint32_t segmentTurn = 0; // quarter turns of segmentInput
    double backgroundMsLast = 0.0; // written by the background task, read after it finished
    std::uint8_t providerMode = 0;
    face_detail::FaceImagePool faceImages;                      // per-face mask images reused by every pass
    face_detail::DetectorTensor detectorInput;                  // the detector's input, reused by every detector pass
    face_detail::RowBands bands{face_detail::rowBandThreads()}; // helpers for the per-texel stages
    face_detail::TaskPool tasks{kSideTasks};                    // the side tasks of every pass
    face_detail::TaskResult<face_detail::SkinMaps> pendingFrameMaps;
};

} // namespace orvane
