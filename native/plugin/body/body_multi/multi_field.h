#pragma once
// The composed multi-person displacement field as the render path draws it: one displacement per
// 4 x 4-pixel cell of the analysed frame, in output pixels, with the frame's time and per-person
// summaries for the log lines.

#include "geometry/person_picks.h"

#include <cstdint>
#include <vector>

namespace body_multi {

struct MultiField {
    int width = 0; // analysed frame
    int height = 0;
    int gridWidth = 0; // (width + 3) / 4
    int gridHeight = 0;
    // Four floats per cell, row-major: x and y displacement at analysis pixel (4x + 0.5, 4y + 0.5)
    // in output pixels, then two zeros.
    std::vector<float> data;
    std::uint64_t key = 0; // sequence number of the analysed result
    double time = 0.0;     // that result's time, steady-clock seconds
    int people = 0;        // persons composed, 0..8
    bool nonZero = false;
    double renderMs = 0.0;
    double composeMs = 0.0;
    // One entry per composed person, in composition order.
    std::vector<float> weights;
    std::vector<float> presence; // 0 for a hidden person
    std::vector<int> ids;
    std::vector<float> neckX;              // neck x / width
    std::vector<ov::line_b::PickTag> tags; // only for persons the plan picked
    bool crowd = false;
    std::int32_t faceCount = -1;
    std::int32_t faceFrames = 0;
    bool tooMany = false; // the analysed result had more people than the tracker follows
};

} // namespace body_multi
