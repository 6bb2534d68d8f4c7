// The part of a face mask grid that face beauty can draw from, and the frame rectangle it takes.
#include "core/render/draw/mask_coverage.h"

#include "core/render/draw/draw_region.h"

#include <gtest/gtest.h>

#include <cstdint>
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
        {"feature and neck channels", grid({{4, 2, 1}, {9, 11, 2}}), grid({}), {2.5f * t, 0.5f * t, 9.0f * t, 13.0f * t}},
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
    const std::vector<std::uint8_t> mask = grid({{2, 3, 0}, {5, 6, 2}});
    const std::optional<Box4> coverage = maskCoverage(mask, grid({}), kSide);
    const std::optional<PixelRect> region =
        faceDrawRegion(coveredMaskRect(Box4{0.0f, 0.0f, 1.0f, 1.0f}, coverage), {}, 160, 160);
    ASSERT_TRUE(region.has_value());
    // Columns 2..5 reach 0.5 to 7.5 texels of ten pixels, rows 3..6 1.5 to 8.5; one pixel to spare.
    EXPECT_EQ(*region, (PixelRect{4, 14, 76, 86}));
}
