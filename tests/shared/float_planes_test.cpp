// Float plane resampling: area averaging (integer and fractional scales) and bilinear enlarging.

#include "shared/float_planes/resize_area.h"
#include "shared/float_planes/resize_linear.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

using body_multi::Grid;
using body_multi::resizeArea;
using body_multi::resizeLinear;

namespace {

// Checks the two float resamplers against values worked out by hand or by a plain loop. Planes are
// row-major, and this helper gives a sample's index, widened before the multiplication. resizeArea
// takes loose samples with the source size and then the target size and returns a Grid, while
// resizeLinear takes a Grid and returns only the samples.
std::size_t at(int row, int width, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
}

} // namespace

TEST(ResizeArea, IntegerScaleTakesBlockMeans) {
    std::vector<float> src(640 * 360);
    // Every sample gets a different value, so a block read from the wrong place changes the mean.
    // All values and block sums are whole numbers small enough for a float to hold exactly.
    std::iota(src.begin(), src.end(), 0.0f);
    const auto grid = resizeArea(src, 640, 360, 160, 90);
    ASSERT_EQ(grid.width, 160);
    ASSERT_EQ(grid.height, 90);
    // Looks at the first, an inner and the last row, and likewise for columns, to catch errors at
    // the borders.
    for (int y : {0, 45, 89}) {
        for (int x : {0, 77, 159}) {
            float sum = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    sum += src[at(y * 4 + dy, 640, x * 4 + dx)];
            EXPECT_FLOAT_EQ(grid.data[at(y, 160, x)], sum / 16) << x << "," << y;
        }
    }
}

TEST(ResizeArea, FractionalCellsWeighCutSamples) {
    const std::vector<float> row = {1, 2, 4, 8, 16};
    // A cell is 5 / 2 = 2.5 samples wide, so the middle sample 4 is shared half and half: 5 / 2.5
    // = 2 and 26 / 2.5 = 10.4.
    const auto grid = resizeArea(row, 5, 1, 2, 1);
    EXPECT_NEAR(grid.data[0], (1 + 2 + 0.5f * 4) / 2.5f, 1e-5);
    EXPECT_NEAR(grid.data[1], (0.5f * 4 + 8 + 16) / 2.5f, 1e-5);
}

TEST(ResizeArea, EnlargingCopiesEachSample) {
    const std::vector<float> row = {3, 7};
    // A target cell is half a sample wide and lies within a single sample, so nothing is mixed.
    const auto grid = resizeArea(row, 2, 1, 4, 1);
    EXPECT_EQ(grid.data, (std::vector<float>{3, 3, 7, 7}));
}

TEST(ResizeArea, ConstantPlaneStaysConstantAtAnyScale) {
    const struct {
        int sw, sh, dw, dh;
    } cases[] = {{640, 480, 252, 196}, {333, 17, 100, 5}, {7, 9, 7, 9}, {10, 10, 3, 7}};
    for (const auto& c : cases) {
        // With column 0, at(rows, width, 0) is the number of samples in the plane.
        const std::vector<float> src(at(c.sh, c.sw, 0), 42.0f);
        const auto grid = resizeArea(src, c.sw, c.sh, c.dw, c.dh);
        for (float v : grid.data)
            ASSERT_NEAR(v, 42.0f, 1e-3) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
}

TEST(ResizeArea, MismatchedSizesAreRefused) {
    const std::vector<float> src(6, 1.0f);
    // Six samples do not make a 2 x 2 plane; the next two calls have a matching source but a zero
    // or negative target side.
    EXPECT_THROW(resizeArea(src, 2, 2, 1, 1), std::invalid_argument);
    EXPECT_THROW(resizeArea(src, 3, 2, 0, 1), std::invalid_argument);
    EXPECT_THROW(resizeArea(src, 3, 2, 1, -1), std::invalid_argument);
}

TEST(ResizeLinear, SingleSampleFillsAnySize) {
    const Grid one{1, 1, {5.5f}};
    for (float v : resizeLinear(one, 7, 3))
        EXPECT_EQ(v, 5.5f);
}

TEST(ResizeLinear, EnlargingKeepsTheOuterSamplesAndInterpolatesBetween) {
    const Grid row{4, 1, {0.0f, 4.0f, 8.0f, 12.0f}};
    const auto out = resizeLinear(row, 8, 1);
    ASSERT_EQ(out.size(), 8u);
    // Column 0 falls at 0.5 x 0.5 - 0.5 = -0.25 and column 7 at 3.25, both outside the samples, so
    // they are clamped to the first and last.
    EXPECT_EQ(out.front(), 0.0f);
    EXPECT_EQ(out.back(), 12.0f);
    // Column 1: fx = 1.5 x 0.5 - 0.5 = 0.25 between samples 0 and 1.
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    // Column 4: fx = 1.75 between samples 1 and 2.
    EXPECT_FLOAT_EQ(out[4], 7.0f);
}

TEST(ResizeLinear, RowsBlendLikeColumns) {
    const Grid column{1, 2, {10.0f, 20.0f}};
    // The rows fall at -0.25, 0.25, 0.75 and 1.25; the outer two are clamped, the inner two give
    // 12.5 and 17.5.
    const auto out = resizeLinear(column, 1, 4);
    EXPECT_EQ(out, (std::vector<float>{10.0f, 12.5f, 17.5f, 20.0f}));
}

TEST(ResizeLinear, SameSizeIsACopy) {
    Grid grid{5, 3, std::vector<float>(15)};
    std::iota(grid.data.begin(), grid.data.end(), 1.0f);
    // At scale 1 a position is x + 0.5 - 0.5 = x, exactly on a sample, so the comparison can be
    // exact.
    EXPECT_EQ(resizeLinear(grid, 5, 3), grid.data);
}

TEST(ResizeLinear, MismatchedSizesAreRefused) {
    // The grid claims 2 x 2 but holds three samples; the next call has a valid grid and a target
    // width of zero.
    EXPECT_THROW(resizeLinear(Grid{2, 2, {1, 2, 3}}, 4, 4), std::invalid_argument);
    EXPECT_THROW(resizeLinear(Grid{1, 1, {1}}, 0, 4), std::invalid_argument);
}
