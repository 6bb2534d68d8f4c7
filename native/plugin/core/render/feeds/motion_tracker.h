#pragma once
// Keeps the face masks on a moving face. Every frame a small luma copy of the input (long side
// 320, one byte per pixel made on the GPU) is captured and read back a frame later into a short
// history; for the face result in use,
// each face's movement from the frame its masks were computed on to the frame being drawn is
// measured by block matching and spread into a 32 x 32 motion field for the effect.
// The chain of frames behind a result grows by one frame per drawn frame, so each face's chain is
// kept and extended by its newest link instead of being measured again from its start.
// Graphics thread only; warm frames allocate nothing.

#include "core/render/feeds/face_gpu.h"
#include "face/face_records.h"
#include "face/luma_motion.h"

#include <obs.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvane::face_gpu {

inline constexpr uint32_t kMotionLongSide = 320;
inline constexpr uint32_t kMotionFieldSide = 32;

class MotionTracker {
public:
    // Once per drawn frame, while the filter's processing has begun: reads the previous capture
    // into the history and captures this frame.
    void capture(obs_source_t* source, gs_effect_t* captureEffect, uint32_t width, uint32_t height,
                 uint64_t frameNumber, SteadyTime time);
    // The motion field (32 x 32 texels of four floats) for the result at frameNumber (0: the newest
    // captured frame); empty when no field can be made (the effect then reads no motion).
    std::span<const float> update(const std::shared_ptr<const FaceResult>& result, uint64_t frameNumber);
    // A new source: the history, the last shifts and the kept chains are forgotten.
    void resetSource();
    // Destroys the graphics objects and the history; counters are kept. Inside the graphics context.
    void release() noexcept;

    float maxShiftPx() const noexcept { return maxShiftPx_; }
    uint64_t updates() const noexcept { return updates_; }
    const std::vector<face_motion::Shift>& shifts() const noexcept { return shifts_; }
    double updateMs() const noexcept { return updateMs_; }
    size_t historySize() const noexcept { return history_.size(); }
    const face_motion::LumaFrame* newestLuma() const noexcept { return history_.newest(); }

private:
    // One face's chain from the result's mask frame up to lastFrame.
    struct Chain {
        std::shared_ptr<const FaceResult> result;
        size_t track = 0;
        uint64_t firstFrame = 0;
        uint64_t lastFrame = 0;
        face_motion::ShiftChain shift;
    };
    face_motion::Shift chainShift(const std::shared_ptr<const FaceResult>& result, size_t track, const Box4& box,
                                  unsigned ahead);

    gs::TexRender capture_;     // the scaled RGBA8 picture
    gs::TexRender lumaCapture_; // its luma, rows padded to whole words
    AsyncReadback readback_{GS_R8};
    face_motion::History history_;
    uint64_t latestFrame_ = 0;
    float maxShiftPx_ = 0;
    uint64_t updates_ = 0;
    double updateMs_ = 0;
    std::vector<face_motion::Shift> shifts_;
    std::vector<Box4> boxes_;
    std::vector<float> field_;
    std::vector<const face_motion::LumaFrame*> frames_;
    std::vector<Chain> chains_;
};

} // namespace orvane::face_gpu
