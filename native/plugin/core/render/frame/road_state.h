#pragma once
// What the render road keeps of one filter between frames: the frame counter and the pipelines'
// generations, what each pipeline last saw of the target, and one part per stage (the face,
// geometry, body, multi-person, person and profile steps, body-sync frames, the still frame,
// the upload's textures, makeup and the after-draw hand-over). The filter owns it; graphics thread
// only.

#include "core/render/feeds/body_sync.h"
#include "core/render/feeds/face_feed.h"
#include "core/render/feeds/face_gpu.h"
#include "core/render/feeds/input_pacer.h"
#include "core/render/feeds/result_retirer.h"
#include "core/render/frame/body_road_state.h"
#include "core/render/frame/multi_road_state.h"
#include "core/render/frame/person_road_state.h"
#include "core/render/frame/profile_road_state.h"
#include "core/render/lines/face_smooth_stats.h"
#include "core/render/replay/after_draw.h"
#include "core/render/replay/still_capture.h"
#include "core/render/uploads/effect_upload.h"
#include "core/render/uploads/face_upload.h"
#include "core/render/uploads/makeup_stage.h"
#include "face/presence.h"
#include "studio/frame/still_frame.h"

#include <obs.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

// What one pipeline last saw of the filter's target, to clear the pipeline when it changes.
struct PipelineSignature {
    obs_source_t* target = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool wanted = false;

    // Records the new state; true when the target, its size or the wanted flag changed.
    bool update(obs_source_t* newTarget, uint32_t newWidth, uint32_t newHeight, bool newWanted) noexcept;
};

// The last non-zero size of the target some state depends on; the first one is only recorded.
struct SizeMemory {
    obs_source_t* target = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool known = false;

    // Records a non-zero size; true when it differs from a size recorded before.
    bool changed(obs_source_t* newTarget, uint32_t newWidth, uint32_t newHeight) noexcept;
};

// Render-owned per-filter state. Graphics thread only.
struct RenderRoadState {
    // First, so it is destroyed last: the results it keeps are the last ones standing.
    ResultRetirer retired;     // face results dropped off the graphics thread
    uint64_t frameCounter = 0; // frames for which filter processing began
    uint64_t bodyGeneration = 0;
    uint64_t geometryGeneration = 0;
    uint64_t multiGeneration = 0;
    PipelineSignature face; // wanted: the face was needed
    bool faceBeautyBefore = false;
    PipelineSignature body;
    PipelineSignature sync;
    PipelineSignature geometry;
    SizeMemory faceDirection; // the worker's remembered orientation holds for this size
    SizeMemory soloSize;
    bool soloBefore = false;
    bool groupRecognitionBefore = false;
    std::string refineText;          // the face refinement text last parsed
    bool refineListNonEmpty = false; // whether it held refinement points

    // Face pipeline: input pacing and hand-over, its read-back ring, textures and motion.
    FacePipeline facePipeline;
    face_gpu::AsyncReadback faceReadback;
    FaceTextures faceTextures;
    ov_live::SoloWeights soloWeights;

    // Face geometry pipeline: its read-back ring (stamps: time, frame, generation) and input records.
    face_gpu::AsyncReadback geometryReadback;
    face_gpu::InputPacer geometryPacer; // when the geometry worker gets its next input
    HandOffPool<FaceInput, 4> geometryInputs;
    render_lines::FaceSmoothStats faceSmoothStats;

    BodyRoadState bodyRoad; // body worker input, tracker, group weight and multi-person decision
    MultiRoadState multi;   // multi-person worker input, field thread and the drawn field
    BodySync bodySync;
    StillCapture still;
    std::shared_ptr<Frame> stillToStore; // a captured still frame waiting for the session's lock

    AfterDrawState afterDraw;
    UploadTextures textures;
    MakeupStageState makeup;  // the makeup atlas's bytes, colour cubes and placed tiles
    PersonRoadState person;   // hub publication, per-person plans and their beauty maps
    ProfileRoadState profile; // profile cross-fade, recognition pause and switch decisions

    // Inside the graphics context.
    void releaseGpu() noexcept;
};

} // namespace orvane
