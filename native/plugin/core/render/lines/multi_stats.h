#pragma once
// The multi-person field's statistics line, once a second while multi-person mode runs: the glue
// thread's render and compose times, the field's grid and weight and how many frames drew it.
// Graphics thread only.

#include "core/render/lines/line_text.h"
#include "face/face_records.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::render_lines {

// What the glue thread hands over since the last line; the line empties the lists.
struct GlueTimes {
    std::vector<float> renderMs;
    std::vector<float> composeMs;
    uint32_t errors = 0;
};

// The frame's field as the line prints it.
struct MultiFrame {
    int32_t people = -1; // -1 without a field
    int32_t gridWidth = 0, gridHeight = 0;
    double weight = 0.0;     // this frame's field weight
    int32_t tooMany = 0;     // the newest multi-person result's too-many flag
    std::string_view worker; // the multi-person worker's status
};

class MultiStats {
public:
    // One frame of the field stage, and whether it bound the field texture.
    void countFrame(bool drawn);
    // A second has passed since the last line.
    bool due(SteadyTime now) const;
    // The line of the frame `now`; the glue thread's times are emptied and the counters zeroed.
    LineText write(const MultiFrame& frame, SteadyTime now, GlueTimes& times);

private:
    SteadyTime lastLine_{};
    uint32_t frames_ = 0;
    uint32_t drawn_ = 0;
};

} // namespace orvane::render_lines
