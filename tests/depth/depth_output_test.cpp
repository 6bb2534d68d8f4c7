// The depth model's output checks: shape and size refusals before anything reaches the block.

#include "depth/depth_output.h"

#include <gtest/gtest.h>

#include <vector>

TEST(GaugeDepthOutput, ShapesAndSizes) {
    // Leading dimensions of 1 are dropped until rows and columns remain, so {2, 10, 10} is refused
    // although its 200 elements match. {1, 300, 300} also has a matching count and fails on size
    // alone. In the last row 2^32 x 2^32 wraps to 0 in 64 bits and would equal the element count,
    // so comparing the product is not enough.
    const struct {
        std::vector<std::int64_t> shape;
        std::size_t elements;
        int rows, columns;
        const char* error;
    } cases[] = {
        {{1, 252, 252}, 252 * 252, 252, 252, ""},
        {{252, 196}, 252 * 196, 252, 196, ""},
        {{1, 1, 270, 270}, 72900, 270, 270, ""},
        {{63504}, 63504, 0, 0, "depth_shape"},
        {{}, 0, 0, 0, "depth_shape"},
        {{1, 300, 300}, 90000, 0, 0, "depth_size"},
        {{1, 0, 10}, 0, 0, 0, "depth_size"},
        {{1, -1, 10}, 10, 0, 0, "depth_size"},
        {{1, 10, 10}, 99, 0, 0, "depth_size"},
        {{2, 10, 10}, 200, 0, 0, "depth_size"},
        {{1, 1LL << 32, 1LL << 32}, 0, 0, 0, "depth_size"},
    };
    for (const auto& c : cases) {
        const auto check = gauge::checkDepthOutput(c.shape, c.elements);
        EXPECT_EQ(check.error, c.error) << c.shape.size() << " dims, " << c.elements;
        EXPECT_EQ(check.rows, c.rows);
        EXPECT_EQ(check.columns, c.columns);
    }
}
