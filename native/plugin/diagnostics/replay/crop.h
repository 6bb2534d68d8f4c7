#pragma once
// A face crop: a square window of the source picture sampled with an integer step, without
// interpolation, so crop pixel (j, i) is source pixel (x + j*step, y + i*step).

#include <cstdint>

namespace orvane::replay {

struct Crop {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t step = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Crop&) const = default;
};

} // namespace orvane::replay
