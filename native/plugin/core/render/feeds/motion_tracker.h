#pragma once
// Keeps everything drawn from a face result on the moving face. Every frame a small luma copy of
// the input (long side 320, one byte per pixel made on the GPU) is captured and read into a short
// history in the same frame, so that the frame being drawn is always in it; for the face result in
// use, each face's movement from the frame its masks were computed on to the frame being drawn is
// measured by block matching and spread into a 32 x 32 motion field for the effect, which also
// marks the faces whose motion cannot be trusted. The faces of the geometry worker's result (makeup
// tiles, slimming and shaping) and the body worker's body are placed the same way from their own frame.
// Graphics thread only; warm frames allocate nothing beyond the chains of a newly bound result.

#include "core/render/feeds/face_gpu.h"
#include "face/face_placement.h"
#include "face/face_records.h"
#include "face/luma_motion.h"

#include <obs.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvane::face_gpu {

inline constexpr uint32_t kMotionLongSide = 320;
inline constexpr uint32_t kMotionFieldSide = 32;

// The results placed besides the face result in use: the geometry worker's faces, the body
// worker's body (a patch of its upper body) and the multi-person field's people.
enum class PlacedResult : uint8_t { Geometry, Body, People };

class MotionTracker {
public:
    // Once per drawn frame, while the filter's processing has begun: captures this frame and reads
    // it into the history (the small copy is waited for: the frame being drawn must be measured).
    void capture(obs_source_t* source, gs_effect_t* captureEffect, uint32_t width, uint32_t height,
                 uint64_t frameNumber, SteadyTime time);
    // The motion field (32 x 32 texels of four floats) for the result at frameNumber (0: the newest
    // captured frame); empty when there is no motion to draw with (no result or tracks, no history,
    // or masks computed on the drawn frame itself). Cells where a face that cannot be trusted lies
    // carry 1 in their third float.
    std::span<const float> update(const std::shared_ptr<const FaceResult>& result, uint64_t frameNumber);
    // Where the faces or bodies (normalised boxes in the frame numbered `from`) of another result
    // identified by key are in the frame numbered `to` (0: the newest captured). Each kind of result
    // keeps its own chains.
    const std::vector<face_motion::Placement>& place(PlacedResult kind, const void* key, uint64_t from,
                                                     std::span<const Box4> boxes, uint64_t to);
    // Whether the history holds the frame numbered frameNumber (its motion to a drawn frame can be measured).
    bool holds(uint64_t frameNumber) const noexcept { return history_.find(frameNumber) != nullptr; }
    // A new source: the history, the last shifts and the kept chains are forgotten.
    void resetSource();
    // Destroys the graphics objects and the history; counters are kept. Inside the graphics context.
    void release() noexcept;

    float maxShiftPx() const noexcept { return maxShiftPx_; }
    uint64_t updates() const noexcept { return updates_; }
    const std::vector<face_motion::Shift>& shifts() const noexcept { return shifts_; }
    // The faces of the last update whose motion could not be trusted.
    size_t droppedFaces() const noexcept { return dropped_; }
    double updateMs() const noexcept { return updateMs_; }
    size_t historySize() const noexcept { return history_.size(); }
    const face_motion::LumaFrame* newestLuma() const noexcept { return history_.newest(); }

private:
    // Frames captured but not in the history (a failed read), extrapolated from steady motion.
    unsigned framesAhead(uint64_t frameNumber) const;

    gs::TexRender capture_;     // the scaled RGBA8 picture
    gs::TexRender lumaCapture_; // its luma, rows padded to whole words
    AsyncReadback readback_{GS_R8};
    face_motion::History history_;
    uint64_t latestFrame_ = 0;
    float maxShiftPx_ = 0;
    uint64_t updates_ = 0;
    double updateMs_ = 0;
    std::vector<face_motion::Shift> shifts_;
    size_t dropped_ = 0;
    std::vector<Box4> boxes_;
    std::vector<float> field_;
    face_motion::FacePlacer masks_;    // the face result in use
    std::array<face_motion::FacePlacer, 3> placers_; // by PlacedResult
    // Kept alive while its chains are, so that its address names no other result.
    std::shared_ptr<const FaceResult> placed_;
};

} // namespace orvane::face_gpu
