#pragma once
// The line E slimming statistics: the tracker's slimming strength frame by frame, its drops, and
// how it holds while the body is seen from the side. Written every 2 s of steady time. Graphics
// thread only; warm samples allocate nothing.

#include "core/render/lines/line_text.h"
#include "face/face_records.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::render_lines {

// One frame's body values as the line takes them.
struct SlimEFrame {
    SteadyTime time{};     // the body time
    float strength = 0.0f; // the tracker's line E strength, its fast and its frontal value
    float fast = 0.0f;
    float frontal = 0.0f;
    bool fresh = false;             // the body observation is fresh
    double slim = 0.0, waist = 0.0; // this frame's slimming and waist amounts
    uint32_t reacquisitions = 0;    // the tracker's reacquisition count
};

class SlimEStats {
public:
    // Every frame with active body parameters; returns the line every 2 s of steady time.
    std::optional<LineText> sample(const SlimEFrame& frame, SteadyTime now);

private:
    std::vector<float> strength_, fast_, frontal_, side_, hold_;
    uint32_t lost_ = 0;
    float dropMax_ = 0.0f;
    float lastStrength_ = 0.0f;
    SteadyTime lastStrengthAt_{};
    SteadyTime lastNotSide_{};
    SteadyTime lastLine_{};
};

} // namespace orvane::render_lines
