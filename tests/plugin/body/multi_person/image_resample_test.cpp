// The models' byte resamplers against hand-worked kernel tables: area lists, the 2 x 2 rule,
// fixed-point bilinear taps and the affine warp's 1/32 weights.

#include "body/multi_person/image_resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

using namespace body_multi::mr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An RGB image whose three channels all carry the given grey values.
Bytes grey(const std::vector<int>& values) {
    // Each value goes in three times, so one RGB pixel carries it in all three channels and {30,
    // 90} becomes six bytes.
    Bytes out;
    for (int v : values)
        out.insert(out.end(), 3, static_cast<std::uint8_t>(v));
    return out;
}

std::vector<int> firstChannel(const Bytes& rgb) {
    std::vector<int> out;
    // Steps over whole pixels and reads byte 0 of each. It says nothing about the other two
    // channels.
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        out.push_back(rgb[i]);
    return out;
}

} // namespace

TEST(AreaTable, FractionalScaleSplitsTheCutSample) {
    // Each output cell spans 2.5 source samples, so a whole sample weighs 1 / 2.5 = 0.4. Sample 2
    // is cut at its middle and gives 0.5 / 2.5 = 0.2 to both cells.
    const AreaTab tab = computeAreaTab(5, 2, 2.5);
    ASSERT_EQ(tab.size(), 2u);
    const std::vector<std::pair<int, float>> first = {{0, 0.4f}, {1, 0.4f}, {2, 0.2f}};
    const std::vector<std::pair<int, float>> second = {{2, 0.2f}, {3, 0.4f}, {4, 0.4f}};
    EXPECT_EQ(tab[0], first);
    EXPECT_EQ(tab[1], second);
}

TEST(AreaTable, ListsCoverTheirCellWithWeightsSummingToOne) {
    const struct {
        int src, dst;
        // Bounds on the list length. 720 / 126 and 1280 / 224 are both about 5.71 samples per
        // cell, which touches 6 or 7 samples. Enlarging 100 to 224 gives cells of about 0.45
        // samples, which touch one or two.
        std::size_t fewest, most;
    } cases[] = {{720, 126, 6, 7}, {1280, 224, 6, 7}, {100, 224, 1, 2}};
    for (const auto& c : cases) {
        // The scale is the reciprocal of dst / src. Two roundings can differ from src / dst in the
        // last bit, so the large-frame test builds its tables with the same expression.
        const AreaTab tab = computeAreaTab(c.src, c.dst, 1.0 / (static_cast<double>(c.dst) / c.src));
        ASSERT_EQ(tab.size(), static_cast<std::size_t>(c.dst));
        for (const auto& list : tab) {
            EXPECT_GE(list.size(), c.fewest) << c.src << "->" << c.dst;
            EXPECT_LE(list.size(), c.most) << c.src << "->" << c.dst;
            float sum = 0;
            for (const auto& [index, weight] : list) {
                EXPECT_GE(index, 0);
                EXPECT_LT(index, c.src);
                sum += weight;
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << c.src << "->" << c.dst;
        }
    }
}

TEST(ResizeAreaRgb, HalvingRoundsTheMeanOfFour) {
    // The mean is 7 / 4 = 1.75, so truncating would give 1 and rounding gives 2.
    const Bytes src = grey({1, 2, 2, 2});
    Bytes dst(3);
    resizeAreaRgb(src, 2, 2, 1, 1, dst);
    EXPECT_EQ(firstChannel(dst), (std::vector<int>{2}));
}

TEST(ResizeAreaRgb, FractionalWeightsFollowTheTable) {
    Bytes dst(6);
    resizeAreaRgb(grey({10, 20, 30, 40, 50}), 5, 1, 2, 1, dst);
    // 10 x 0.4 + 20 x 0.4 + 30 x 0.2 and 30 x 0.2 + 40 x 0.4 + 50 x 0.4.
    EXPECT_EQ(firstChannel(dst), (std::vector<int>{18, 42}));
}

TEST(ResizeAreaRgb, SameSizeCopiesAndEnlargingRepeats) {
    Bytes src(4 * 3 * 3);
    // The 36 bytes run from 7 to 42 without repeats, so a swapped channel or a shifted row would
    // show in the comparison.
    std::iota(src.begin(), src.end(), std::uint8_t{7});
    Bytes same(src.size());
    resizeAreaRgb(src, 4, 3, 4, 3, same);
    EXPECT_EQ(same, src);
    Bytes wide(12);
    // Each output cell is half a source sample wide and lies inside one sample, so nothing is
    // blended at the step from 30 to 90.
    resizeAreaRgb(grey({30, 90}), 2, 1, 4, 1, wide);
    EXPECT_EQ(firstChannel(wide), (std::vector<int>{30, 30, 90, 90}));
}

TEST(ResizeAreaRgb, MatchesThePerPixelRuleOnALargeFrame) {
    // 1280 x 720 to 224 x 126: rows take 6 or 7 source rows with fractional ends.
    const int sw = 1280, sh = 720, dw = 224, dh = 126;
    Bytes src(static_cast<std::size_t>(sw * sh * 3));
    std::uint32_t seed = 7;
    for (auto& v : src) {
        // A fixed seed gives the same noise on each run. The unsigned product wraps modulo 2^32 by
        // definition, and the byte comes from the high bits because the low bits of such a
        // generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(seed >> 23);
    }
    Bytes dst(static_cast<std::size_t>(dw * dh * 3));
    resizeAreaRgb(src, sw, sh, dw, dh, dst);
    const AreaTab columns = computeAreaTab(sw, dw, 1.0 / (static_cast<double>(dw) / sw));
    const AreaTab rows = computeAreaTab(sh, dh, 1.0 / (static_cast<double>(dh) / sh));
    // Steps of 5 and 3 keep the check short. Row 125, the last one, is still reached; the columns
    // end at 222.
    for (int y = 0; y < dh; y += 5) {
        for (int x = 0; x < dw; x += 3) {
            for (int c = 0; c < 3; ++c) {
                float total = 0;
                for (const auto& [sy, wy] : rows[static_cast<std::size_t>(y)]) {
                    float inner = 0;
                    for (const auto& [sx, wx] : columns[static_cast<std::size_t>(x)])
                        inner = std::fmaf(src[static_cast<std::size_t>((sy * sw + sx) * 3 + c)], wx, inner);
                    const float product = inner * wy;
                    total = total + product;
                }
                // lrintf rounds to nearest, with ties to even in the default mode. It returns
                // long, so the clamp limits must be long too.
                ASSERT_EQ(dst[static_cast<std::size_t>((y * dw + x) * 3 + c)], std::clamp(std::lrintf(total), 0L, 255L))
                    << x << "," << y << "," << c;
            }
        }
    }
}

TEST(ResizeLinearRgb, ElevenBitTapsRoundToNearest) {
    Bytes dst(12);
    // Output centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two take the
    // edge value; the inner ones give 63.75 and 191.25, which round to 64 and 191.
    resizeLinearRgb(grey({0, 255}), 2, 1, 4, 1, dst);
    EXPECT_EQ(firstChannel(dst), (std::vector<int>{0, 64, 191, 255}));
}

TEST(ResizeLinearRgb, RowsBlendLikeColumns) {
    Bytes dst(12);
    resizeLinearRgb(grey({0, 255}), 1, 2, 1, 4, dst);
    EXPECT_EQ(firstChannel(dst), (std::vector<int>{0, 64, 191, 255}));
}

TEST(Resamplers, ShortBuffersAndEmptySizesAreRefused) {
    // One byte short of the 6 that a 2 x 1 RGB image needs.
    Bytes small(5);
    Bytes out(12);
    EXPECT_THROW(resizeAreaRgb(small, 2, 1, 4, 1, out), std::invalid_argument);
    EXPECT_THROW(resizeLinearRgb(grey({1, 2}), 2, 1, 0, 1, out), std::invalid_argument);
    const double identity[6] = {1, 0, 0, 0, 1, 0};
    // The source is valid here, but a 5 x 1 output needs 15 bytes and the buffer holds 12.
    EXPECT_THROW(warpRgb(grey({1, 2}), 2, 1, identity, true, 5, 1, out), std::invalid_argument);
}

TEST(WarpRgb, IdentityCopiesTheSource) {
    Bytes src(7 * 5 * 3);
    std::iota(src.begin(), src.end(), std::uint8_t{0});
    Bytes dst(src.size());
    const double identity[6] = {1, 0, 0, 0, 1, 0};
    warpRgb(src, 7, 5, identity, true, 7, 5, dst);
    EXPECT_EQ(dst, src);
    // Identity is its own inverse, so reading the matrix in either direction must give the same
    // bytes.
    warpRgb(src, 7, 5, identity, false, 7, 5, dst);
    EXPECT_EQ(dst, src);
}

TEST(WarpRgb, HalfPixelShiftAveragesNeighboursAndDarkensAtTheEdge) {
    // With the flag true the matrix maps output to input: output x samples the source at x + 0.5.
    const double shift[6] = {1, 0, 0.5, 0, 1, 0};
    Bytes dst(9);
    warpRgb(grey({0, 100, 200}), 3, 1, shift, true, 3, 1, dst);
    // (0 + 100) / 2, (100 + 200) / 2, and the last pixel keeps only its inside half: 200 / 2.
    EXPECT_EQ(firstChannel(dst), (std::vector<int>{50, 150, 100}));
}

TEST(WarpRgb, ForwardMapIsInvertedAndOutsideIsBlack) {
    // Input-to-output: double the size. Output pixel 2 samples input pixel 1.
    const double zoom[6] = {2, 0, 0, 0, 2, 0};
    Bytes dst(4 * 3);
    warpRgb(grey({40, 80}), 2, 1, zoom, false, 4, 1, dst);
    EXPECT_EQ(firstChannel(dst)[0], 40);
    EXPECT_EQ(firstChannel(dst)[2], 80);
    // Output x samples source x + 50, far past a source two pixels wide. The result is black, not
    // a repeated edge pixel.
    const double far[6] = {1, 0, 50, 0, 1, 0};
    warpRgb(grey({40, 80}), 2, 1, far, true, 4, 1, dst);
    EXPECT_EQ(firstChannel(dst), (std::vector<int>{0, 0, 0, 0}));
}
