// The float warp, the pairwise sum and the torso sharpness measure.

#include "body/multi_person/landmark_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace body_multi;

TEST(PairwiseSum, FollowsTheBlockRules) {
    // Nine is one more than a group of eight, so the leftover element has to be added as well.
    const std::vector<float> nine(9, 1.0f);
    EXPECT_EQ(npPairwiseF(nine.data(), 9), 9.0f);
    const float zero = npPairwiseF(nullptr, 0);
    EXPECT_EQ(zero, 0.0f);
    // An empty sum is negative zero. The equality above cannot tell, since -0.0 == 0.0, so the
    // sign bit is tested separately.
    EXPECT_TRUE(std::signbit(zero));
    std::vector<float> many(1000);
    std::iota(many.begin(), many.end(), 1.0f);
    // 1000 x 1001 / 2. All partial sums are whole numbers below 2^24 and so exact in float: this
    // checks that no element is skipped or counted twice, not the rounding.
    EXPECT_EQ(npPairwiseF(many.data(), many.size()), 500500.0f);
    // Eight partial sums: only the one added to 2^24 in its own lane is lost; a running sum loses all.
    std::vector<float> lanes(16, 1.0f);
    // At 2^24 floats are 2 apart, so adding 1 rounds back. Lane 0 stays at 2^24 and the other
    // seven lanes reach 2 each, which gives the 14.
    lanes[0] = 16777216.0f;
    EXPECT_EQ(npPairwiseF(lanes.data(), lanes.size()), 16777216.0f + 14.0f);
}

TEST(FloatWarp, IdentityReproducesTheInput) {
    std::vector<float> src(6 * 4);
    std::iota(src.begin(), src.end(), 0.5f);
    const double identity[6] = {1, 0, 0, 0, 1, 0};
    EXPECT_EQ(warpAffineLinear(src, 6, 4, identity, 6, 4, true), src);
}

TEST(FloatWarp, HalfStepsBlendAndOutsideIsZero) {
    const std::vector<float> src = {0.0f, 1.0f};
    const double shift[6] = {1, 0, 0.5, 0, 1, 0};
    const auto out = warpAffineLinear(src, 2, 1, shift, 3, 1, true);
    // Output x samples x + 0.5: half of 0 and 1, then half of 1 and the zero outside, then nothing
    // but outside.
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.0f}));
}

TEST(Sharpness, FlatOrNarrowBoxesMeasureZero) {
    std::vector<std::uint8_t> rgb(40 * 40 * 3, 128);
    std::vector<Pt> pts(33, Pt{20, 20});
    pts[11] = {5, 5};
    pts[12] = {30, 5};
    pts[23] = {5, 30};
    pts[24] = {30, 30};
    EXPECT_EQ(sharp(rgb, 40, 40, pts), 0.0);
    // Odd indices go to x = 11 and even ones to x = 10, which squeezes the torso box to one pixel
    // across.
    for (int i : {11, 12, 23, 24})
        pts[static_cast<std::size_t>(i)].x = 10 + (i % 2);
    // A bright pixel inside the narrow box makes the image uneven, so the zero now has to come
    // from the box width.
    rgb[(12 * 40 + 10) * 3] = 255;
    EXPECT_EQ(sharp(rgb, 40, 40, pts), 0.0);
}

TEST(Sharpness, StripesAreSharperThanAGentleRamp) {
    const int w = 32;
    std::vector<std::uint8_t> stripes(w * w * 3), ramp(w * w * 3);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Neighbouring columns differ by 160, so the second difference across them swings
                // between +320 and -320.
                stripes[static_cast<std::size_t>((y * w + x) * 3 + c)] = (x % 2) ? 200 : 40;
                ramp[static_cast<std::size_t>((y * w + x) * 3 + c)] = static_cast<std::uint8_t>(4 * x);
            }
    std::vector<Pt> pts(33, Pt{16, 16});
    pts[11] = {2, 2};
    pts[12] = {29, 2};
    pts[23] = {2, 29};
    pts[24] = {29, 29};
    const double s = sharp(stripes, w, w, pts);
    EXPECT_GT(s, 1000.0);
    // A linear ramp has a zero Laplacian except at the mirrored borders.
    EXPECT_LT(sharp(ramp, w, w, pts), s / 10);
}
