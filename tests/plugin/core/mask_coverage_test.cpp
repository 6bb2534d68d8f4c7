// The part of a face mask grid that face beauty can draw from, and the frame rectangle it takes.
#include "core/render/draw/mask_coverage.h"

#include "core/render/draw/draw_region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace orvane;

namespace {

constexpr std::uint32_t kSide = 16;

struct Texel {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t channel; // 0 red .. 3 alpha
};

std::vector<std::uint8_t> grid(std::initializer_list<Texel> set, std::uint32_t side = kSide) {
    std::vector<std::uint8_t> bytes(size_t{side} * side * 4u, 0);
    for (const Texel& t : set)
        bytes[(size_t{t.y} * side + t.x) * 4u + t.channel] = 1;
    return bytes;
}

void expectBox(const Box4& got, const Box4& want) {
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << "component " << i;
}

} // namespace

TEST(MaskCoverage, ReachesOneTexelAndAHalfAroundTheTexelsThatWeigh) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> mask;
        std::vector<std::uint8_t> regions;
        Box4 want;
    };
    const float t = 1.0f / kSide;
    const std::vector<Case> cases = {
        {"nothing weighs", grid({}), grid({}), {0.0f, 0.0f, 0.0f, 0.0f}},
        // The mask's alpha is the face's size, not a weight.
        {"alpha alone", grid({{5, 5, 3}}), grid({}), {0.0f, 0.0f, 0.0f, 0.0f}},
        {"one skin texel", grid({{5, 7, 0}}), grid({}), {3.5f * t, 5.5f * t, 4.0f * t, 4.0f * t}},
        // Feature and neck weigh a pixel only where the face region does: alone they draw nothing.
        {"feature and neck channels alone", grid({{4, 2, 1}, {9, 11, 2}}), grid({}), {0.0f, 0.0f, 0.0f, 0.0f}},
        {"neck beside the face region", grid({{4, 2, 0}, {9, 11, 2}}), grid({}), {2.5f * t, 0.5f * t, 4.0f * t, 4.0f * t}},
        // Every channel of the region map weighs (under-eye, teeth, clarity read it alone).
        {"region map alone", grid({}), grid({{6, 6, 3}}), {4.5f * t, 4.5f * t, 4.0f * t, 4.0f * t}},
        {"both grids", grid({{2, 3, 0}}), grid({{12, 10, 2}}), {0.5f * t, 1.5f * t, 14.0f * t, 11.0f * t}},
        {"clamped to the grid", grid({{0, 0, 0}, {15, 15, 0}}), grid({}), {0.0f, 0.0f, 1.0f, 1.0f}},
        // A region map of another size is not drawn from.
        {"region map of another size", grid({{5, 7, 0}}), grid({{0, 0, 0}}, 8), {3.5f * t, 5.5f * t, 4.0f * t, 4.0f * t}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Box4> got = maskCoverage(c.mask, c.regions, kSide);
        ASSERT_TRUE(got.has_value());
        expectBox(*got, c.want);
    }
}

TEST(MaskCoverage, UnknownWhenTheMaskIsNotTheGrid) {
    EXPECT_FALSE(maskCoverage(grid({{1, 1, 0}}, 8), grid({}), kSide).has_value());
    EXPECT_FALSE(maskCoverage({}, {}, 0).has_value());
}

TEST(MaskCoverage, CoveredRectangleLiesInsideTheMaskRectangle) {
    const Box4 maskRect{0.2f, 0.1f, 0.5f, 0.8f};
    expectBox(coveredMaskRect(maskRect, Box4{0.5f, 0.25f, 0.5f, 0.5f}), {0.45f, 0.3f, 0.25f, 0.4f});
    expectBox(coveredMaskRect(maskRect, std::nullopt), maskRect);
    // Nothing weighs: an empty rectangle, which the face road draws as the grade alone.
    const Box4 none = coveredMaskRect(maskRect, Box4{0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(none[2], 0.0f);
    EXPECT_EQ(none[3], 0.0f);
}

// The worker's mask over the whole frame, a face in a corner of it: the face road draws only there.
TEST(MaskCoverage, FaceOfTheWholeFrameMaskGetsItsOwnRegion) {
    const std::vector<std::uint8_t> mask = grid({{2, 3, 0}, {5, 6, 0}, {9, 12, 2}});
    const std::optional<Box4> coverage = maskCoverage(mask, grid({}), kSide);
    const std::optional<PixelRect> region =
        faceDrawRegion(coveredMaskRect(Box4{0.0f, 0.0f, 1.0f, 1.0f}, coverage), {}, 160, 160);
    ASSERT_TRUE(region.has_value());
    // Columns 2..5 reach 0.5 to 7.5 texels of ten pixels, rows 3..6 1.5 to 8.5; one pixel to spare.
    EXPECT_EQ(*region, (PixelRect{4, 14, 76, 86}));
}

// Two faces apart in the worker's mask get a part each; faces whose reaches would meet stay one.
TEST(MaskCoverage, FacesApartGetAPartEach) {
    const float t = 1.0f / kSide;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> mask;
        std::vector<std::uint8_t> regions;
        Box4 first;
        std::optional<Box4> second;
    };
    const std::vector<Case> cases = {
        {"one face", grid({{5, 7, 0}}), grid({}), {3.5f * t, 5.5f * t, 4.0f * t, 4.0f * t}, std::nullopt},
        // Columns 2 and 7: four empty columns between, each part bounded by its own rows.
        {"four columns apart", grid({{2, 1, 0}, {7, 12, 0}}), grid({}), {0.5f * t, 0.0f, 4.0f * t, 3.5f * t},
         Box4{5.5f * t, 10.5f * t, 4.0f * t, 4.0f * t}},
        {"three columns apart", grid({{2, 1, 0}, {6, 12, 0}}), grid({}), {0.5f * t, 0.0f, 8.0f * t, 14.5f * t},
         std::nullopt},
        // The region map fills the gap in the mask's columns.
        {"region map between", grid({{2, 1, 0}, {8, 12, 0}}), grid({{5, 5, 2}}), {0.5f * t, 0.0f, 10.0f * t, 14.5f * t},
         std::nullopt},
        // The widest gap splits: columns 1, 3 and 12.
        {"widest gap", grid({{1, 4, 0}, {3, 6, 0}, {12, 9, 0}}), grid({}), {0.0f, 2.5f * t, 5.5f * t, 6.0f * t},
         Box4{10.5f * t, 7.5f * t, 4.0f * t, 4.0f * t}},
        // One above the other in the same columns: one part.
        {"stacked", grid({{5, 1, 0}, {5, 13, 0}}), grid({}), {3.5f * t, 0.0f, 4.0f * t, 15.5f * t}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MaskCoverage> got = maskCoverageParts(c.mask, c.regions, kSide);
        ASSERT_TRUE(got.has_value());
        expectBox(got->first, c.first);
        ASSERT_EQ(got->second.has_value(), c.second.has_value());
        if (c.second)
            expectBox(*got->second, *c.second);
    }
    EXPECT_FALSE(maskCoverageParts(grid({}, 8), grid({}), kSide).has_value());
}

// Two faces of the worker's mask, far apart: a region each, which share no pixel; regions that would
// meet on the frame's pixels become one.
TEST(FaceDrawRegions, FacesApartGetARegionEach) {
    const Box4 wholeFrame{0.0f, 0.0f, 1.0f, 1.0f};
    const std::optional<MaskCoverage> apart = maskCoverageParts(grid({{2, 3, 0}, {12, 10, 0}}), grid({}), kSide);
    const std::optional<FaceRegions> regions = faceDrawRegions(wholeFrame, apart, {}, 160, 160);
    ASSERT_TRUE(regions.has_value());
    // Column 2 reaches 0.5 to 4.5 texels, column 12 10.5 to 14.5; rows 3 1.5..5.5, 10 8.5..12.5.
    EXPECT_EQ(regions->first, (PixelRect{4, 14, 46, 56}));
    EXPECT_EQ(regions->second, (PixelRect{104, 84, 146, 126}));
    EXPECT_EQ(regions->hull(), (PixelRect{4, 14, 146, 126}));

    // A coarse frame of 8 x 8 pixels: the two parts' pixels meet, so one region holds both.
    const std::optional<MaskCoverage> near = maskCoverageParts(grid({{2, 3, 0}, {7, 3, 0}}), grid({}), kSide);
    ASSERT_TRUE(near && near->second);
    const std::optional<FaceRegions> merged = faceDrawRegions(wholeFrame, near, {}, 8, 8);
    ASSERT_TRUE(merged.has_value());
    EXPECT_TRUE(merged->second.empty());
    EXPECT_EQ(merged->first, (PixelRect{0, 0, 6, 4}));

    // Unknown coverage: the mask rectangle; a value that is not finite: unknown.
    const std::optional<FaceRegions> unknown = faceDrawRegions({0.25f, 0.25f, 0.5f, 0.5f}, std::nullopt, {}, 160, 160);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->first, (PixelRect{39, 39, 121, 121}));
    EXPECT_TRUE(unknown->second.empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(faceDrawRegions({nan, 0.0f, 1.0f, 1.0f}, apart, {}, 160, 160).has_value());
}
