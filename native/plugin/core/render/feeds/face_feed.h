#pragma once
// The input side of the face pipeline: when the render road stages the next scaled copy of the
// picture for the face worker, and what a read-back of that copy carries to the worker one frame
// later. Inputs travel in records of a fixed pool, so handing one over never touches the heap once
// warm; at most one face input is in flight. Graphics thread only; no libobs.

#include "core/render/feeds/handoff_pool.h"
#include "face/face_records.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace orvane {

inline constexpr uint32_t kFaceInputLongSide = 1280;

// Staging intervals: while face beauty is on, for body shaping alone, for the panel lease alone.
inline constexpr auto kFaceBeautyInterval = std::chrono::milliseconds(50);
inline constexpr auto kBodyFaceInterval = std::chrono::milliseconds(100);
inline constexpr auto kLeaseFaceInterval = std::chrono::milliseconds(1000);

struct FacePacing {
    bool readbackPending = false; // a staged copy waits to be read: one input in flight at a time
    bool workerReady = false;     // the face worker is idle (asked only when the face is needed)
    bool faceAnalysis = false;
    bool faceBeauty = false;
    bool bodyFace = false;
    // A new face result is bound this frame: its textures are uploaded now, so the next input is
    // drawn and copied a frame later rather than in the same frame.
    bool bindingResult = false;
};

// Whether this frame stages a new face input, given the time of the last staging decision
// (the epoch after a reset).
bool shouldStageFace(const FacePacing& pacing, SteadyTime now, SteadyTime lastStage);

// What was recorded when the copy now being read was staged.
struct StagedFace {
    SteadyTime time{};
    uint64_t frame = 0;
    uint64_t generation = 0;
    bool beauty = false;
};

// Fills input with a mapped RGBA8 picture, rows copied tightly (no padding).
void copyPicture(FaceInput& input, const uint8_t* data, uint32_t pitch, uint32_t width, uint32_t height);

// The per-frame facts stamped onto an input at hand-over.
struct HandOverFacts {
    uint64_t generation = 0; // the pipeline's current generation
    bool solo = false;
    uint64_t soloStamp = 0; // the presence gate's generation when solo, else 0
    SteadyTime time{};      // now: the read-back is handed over
};

// Stamps a filled input from its staging record. False when it was staged for an older generation
// (a reset happened since): the input must be dropped.
bool stampFaceInput(FaceInput& input, const StagedFace& staged, const HandOverFacts& facts);

// The face pipeline's render-owned state besides its GPU read-back ring.
struct FacePipeline {
    uint64_t generation = 0;
    SteadyTime lastStageAt{}; // last staging decision; the epoch after a reset
    const void* stagingWaitedFor = nullptr; // the result whose binding last held the staging back
    bool inputFailed = false; // the last read-back or staging failed
    uint32_t inputWidth = 0;  // size of the last input handed to the worker
    uint32_t inputHeight = 0;
    StagedFace staged; // stamps of the pending read-back
    // Two records: one the worker may be analysing, one being filled.
    HandOffPool<FaceInput, 3> inputs;

    // A new generation: the pacing starts over and the failure is forgotten.
    void reset() noexcept {
        ++generation;
        lastStageAt = SteadyTime{};
        inputFailed = false;
    }
};

} // namespace orvane
