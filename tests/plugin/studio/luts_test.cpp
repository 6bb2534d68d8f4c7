/*
 * Tests curve evaluation, the sampled tables built from curves, the cache that holds them and
 * their layout as texture data. Curves are points joined by straight lines, sampled at `kLutSize`
 * even steps from 0 to 1. The cache returns shared tables and replaces them only when a curve
 * changes, so pointer equality shows whether it rebuilt. Most values are compared exactly, so even
 * a reordered formula can fail here.
 */
#include "failure_text.h"
#include "studio/settings/luts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace orvane;
using orvane::test::failureText;

namespace {

const Curve kIdentity = {{0, 0}, {1, 1}};
const Curve kInverted = {{0, 1}, {1, 0}};

} // namespace

TEST(CurveLut, IdentityAndInvertedTablesHoldTheExactSamples) {
    const CurveLut identity = makeCurveLut(kIdentity);
    const CurveLut inverted = makeCurveLut(kInverted);
    for (size_t i = 0; i < kLutSize; ++i) {
        // Dividing by 1023, not 1024, puts the last of the 1024 samples exactly on 1.
        const double x = static_cast<double>(i) / 1023.0;
        ASSERT_EQ(identity[i], static_cast<float>(x)) << i;
        // Written as slope * x + intercept in double and narrowed to float at the end. Another
        // order of operations could round differently and fail the exact comparison.
        ASSERT_EQ(inverted[i], static_cast<float>((0.0 - 1.0) * x + 1.0)) << i;
    }
    EXPECT_EQ(inverted[0], 1.0f);
    EXPECT_EQ(inverted[1023], 0.0f);
    EXPECT_EQ(inverted[511], static_cast<float>(1.0 - 511.0 / 1023.0));
}

TEST(CurveLut, EvaluatesPiecewiseLinearWithExactPointsAndEnds) {
    const Curve through = {{0, 0}, {0.5, 0.8}, {1, 1}};
    EXPECT_EQ(evaluateCurve(through, 0.5), 0.8);
    // Halfway along the first segment: 0.25 / 0.5 is 0.5, times 0.8 gives 0.4.
    EXPECT_EQ(evaluateCurve(through, 0.25), 0.8 * (0.25 / 0.5));
    EXPECT_EQ(evaluateCurve(through, 0.0), 0.0);
    EXPECT_EQ(evaluateCurve(through, -0.0), 0.0);
    const Curve lifted = {{0, 0.2}, {1, 0.8}};
    // The ends of a curve may sit at any height; only their x positions are fixed at 0 and 1.
    EXPECT_EQ(evaluateCurve(lifted, 0.0), 0.2);
    const CurveLut table = makeCurveLut(lifted);
    EXPECT_EQ(table[0], 0.2f);
    EXPECT_EQ(table[1023], 0.8f);
    // A segment on the identity line returns the input unchanged.
    const Curve bent = {{0, 0}, {0.3, 0.3}, {0.6, 0.6}, {1, 0}};
    EXPECT_EQ(evaluateCurve(bent, 0.1), 0.1);
}

TEST(CurveLut, RefusesInvalidCurvesAndInputs) {
    const std::string evaluation = "曲线和输入必须为有限归一化数值，x递增且保留端点";
    // The smallest double above 1 is already refused, so inputs are not clamped.
    EXPECT_EQ(failureText([] { evaluateCurve(kIdentity, std::nextafter(1.0, 2.0)); }), evaluation);
    EXPECT_EQ(failureText([] { evaluateCurve(kIdentity, std::numeric_limits<double>::quiet_NaN()); }), evaluation);
    // Two points share x = 0, which would make a segment of zero width.
    EXPECT_EQ(failureText([] { evaluateCurve({{0, 0}, {0, 1}, {1, 1}}, 0.5); }), evaluation);
    // The last point is at 0.9, so the end point at x = 1 is missing.
    EXPECT_EQ(failureText([] { makeCurveLut({{0, 0}, {0.9, 1}}); }), "不能为非法曲线生成LUT");
    EXPECT_EQ(failureText([] { makeCurveLut({}); }), "不能为非法曲线生成LUT");
}

TEST(StudioLutCache, RebuildsOnlyWhenTheCurvesChange) {
    StudioLutCache cache;
    EXPECT_EQ(cache.luts(), nullptr);
    StudioExtra extra;
    const auto first = cache.get(extra);
    ASSERT_NE(first, nullptr);
    // Gamma and the multiply colour are not part of the tables, so changing them must not cause a
    // rebuild.
    extra.gamma = 0.5;
    extra.multiplyColor = 0x80808080u;
    EXPECT_EQ(cache.get(extra), first);

    extra.curves[4] = {{0, 0}, {0.5, 0.7}, {1, 1}};
    const auto second = cache.get(extra);
    EXPECT_NE(second, first);
    for (size_t k = 0; k < kCurveCount; ++k)
        EXPECT_EQ(second->tables[k], makeCurveLut(extra.curves[k])) << k;
    // The old tables stay alive for whoever still holds them.
    EXPECT_EQ(first->tables[4][1023], 1.0f);
    EXPECT_EQ(cache.get(extra), second);
}

TEST(StudioLutCache, AnInvalidBlockLeavesTheCacheAsItWas) {
    StudioLutCache cache;
    StudioExtra extra;
    const auto before = cache.get(extra);
    // x = 0.5 appears twice, which breaks the strictly increasing order.
    extra.curves[2] = {{0, 0}, {0.5, 0.5}, {0.5, 0.6}, {1, 1}};
    EXPECT_EQ(failureText([&] { cache.get(extra); }), "V4.4 曲线必须有限、x严格递增且保留端点");
    // The failed call must leave both the tables and the remembered curves alone, or a later call
    // would compare against a curve that has no tables.
    EXPECT_EQ(cache.luts(), before);
    EXPECT_TRUE(sameCurve(cache.curves()[2], kIdentity));
}

TEST(StudioLutCache, TablesPackIntoTheTwoRowTexture) {
    StudioLuts luts;
    // Each entry encodes its origin: table 2, sample 511 holds 20511. The values stay below 2^24,
    // so float holds them exactly and a misplaced texel shows its source.
    for (size_t k = 0; k < kCurveCount; ++k)
        for (size_t i = 0; i < kLutSize; ++i)
            luts.tables[k][i] = static_cast<float>(k * 10000 + i);
    const std::vector<float> texels = studioLutTexels(luts);
    ASSERT_EQ(texels.size(), 1024u * 2u * 4u);
    for (size_t i : {size_t{0}, size_t{511}, size_t{1023}}) {
        // Four floats make a texel and 1024 texels make a row. The first row carries tables 0 to 3
        // in its channels, the second carries table 4 in the first channel and zeros in the rest.
        const float* row0 = &texels[i * 4];
        const float* row1 = &texels[(1024 + i) * 4];
        const float index = static_cast<float>(i);
        EXPECT_EQ(std::vector<float>(row0, row0 + 4),
                  (std::vector<float>{index, 10000 + index, 20000 + index, 30000 + index}));
        EXPECT_EQ(std::vector<float>(row1, row1 + 4), (std::vector<float>{40000 + index, 0, 0, 0}));
    }
}
