#pragma once
// Checks the depth model's output before any of it reaches the exchange block: at least two
// dimensions, rows and columns (the last two) at least 1, their product within the map area, and
// an element count equal to that product.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace gauge {

struct OutputCheck {
    int rows = 0;
    int columns = 0;
    std::string error; // "depth_shape" or "depth_size"; empty when the output is usable
};

OutputCheck checkDepthOutput(std::span<const std::int64_t> shape, std::size_t elementCount);

} // namespace gauge
