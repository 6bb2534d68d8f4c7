#pragma once
// The bust statistics line: the bust warp's strength and amplitude frame by frame, the body
// observations' bust misses and presence, over windows of 2 s of steady time. Graphics thread
// only; warm samples allocate nothing.

#include "core/render/lines/line_text.h"
#include "core/render/lines/render_lines.h"
#include "face/face_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::render_lines {

// What the line takes of the last accepted body observation.
struct BustObservation {
    int64_t frame = 0;
    int32_t missCode = 0; // why the bust was missed, 0 when it was not
    float presence = 0.0f;
};

// One frame with the bust slider above zero.
struct BustFrame {
    double bust = 0.0;      // the bust amount (the slider)
    float amplitude = 0.0f; // the tracker's bust amplitude and female weight
    float female = 0.0f;
    std::optional<BustObservation> observation;
    BustLine current; // the line's other values as they stand (tracker, guard, tuning)
};

class BustStats {
public:
    // A frame without bust shaping (body shaping off, or the slider at zero): the samples are
    // dropped and the next window starts afresh.
    void idle();
    // Returns the line when the frame closes a 2 s window.
    std::optional<LineText> sample(const BustFrame& frame, SteadyTime now);

private:
    std::vector<float> k_, amp_;
    std::array<uint32_t, 6> miss_{};
    float presenceMax_ = 0.0f; // -1 after a line
    std::optional<int64_t> lastFrame_;
    std::optional<SteadyTime> windowStart_;
};

} // namespace orvane::render_lines
