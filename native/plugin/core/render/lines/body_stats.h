#pragma once
// The single-person body worker's statistics line: how fast it answers, how far its observations
// lag behind the picture and behind the body-sync frames. Sampled once per accepted observation;
// written every 300 observations during the first three minutes, then every 3000. Graphics thread
// only; warm samples allocate nothing.

#include "core/render/lines/line_text.h"
#include "core/render/lines/render_lines.h"
#include "face/face_records.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::render_lines {

// What the line takes of one newly accepted observation.
struct BodySample {
    SteadyTime time{}; // the body time of the observation
    int64_t frame = 0; // the frame number the observation was made from
    double inferenceMs = 0.0;
    bool detector = false; // the pose detector ran for it
};

class BodyStats {
public:
    BodyStats();
    // A newly accepted observation at the road's frame counter. Returns the line when it completes a
    // window; `current` holds the line's other values as they stand (worker, tracker, observation),
    // its statistics are filled in here.
    std::optional<LineText> accept(const BodySample& sample, uint64_t frameCounter, const BodyLine& current);
    // A frame that drew a body-sync frame while an accepted observation exists.
    void addSyncLag(uint64_t syncFrame, int64_t observationFrame);

    uint32_t results() const noexcept { return results_; }

private:
    uint32_t results_ = 0; // never reset
    SteadyTime first_{};
    uint32_t detector_ = 0;
    std::vector<float> inference_, lag_, syncLag_;
};

} // namespace orvane::render_lines
