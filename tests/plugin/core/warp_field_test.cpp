// The composed warp field's size and place: its step for a frame, the pixels it spans and the box
// the effect reads it by.
#include "core/render/draw/warp_field.h"

#include "core/render/decisions/later_technique.h"
#include "core/render/effect/later_stages.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvane;

namespace {

LaterStageValues slimming(Param4 rect) {
    LaterStageValues v;
    v.faceSlim = {1.0f, 1.0f, 0.0f, 0.0f};
    v.faceSlimRects[0] = rect;
    return v;
}

} // namespace

TEST(WarpField, StepFollowsTheFramesShortSide) {
    struct Case {
        uint32_t width, height, step;
    };
    const Case cases[] = {{96, 64, 1},     {640, 360, 1},    {960, 540, 2},  {1280, 720, 2},
                          {1920, 1080, 4}, {3840, 2160, 4},  {1080, 1920, 4}, {0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(warpFieldStep(c.width, c.height), c.step) << c.width << " x " << c.height;
}

TEST(WarpField, NoWarpGivesNoField) {
    EXPECT_TRUE(warpFieldGeometry(LaterStageValues{}, 1920, 1080).empty());
    EXPECT_EQ(warpFieldBox(WarpFieldGeometry{}), Param4{});
    LaterStageValues makeupOnly;
    makeupOnly.makeupCtl = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(warpFieldGeometry(makeupOnly, 1920, 1080).empty());
}

// Over the slimming grid with a pixel to spare, whole steps wide, its box in source pixels.
TEST(WarpField, SpansTheWarpsReachInWholeSteps) {
    const LaterStageValues v = slimming({600.0f, 200.0f, 1001.0f, 650.0f});
    const WarpFieldGeometry exact = warpFieldGeometry(v, 1920, 1080, 1);
    EXPECT_EQ(exact.region, (PixelRect{599, 199, 1002, 651}));
    EXPECT_EQ(exact.width, 403u);
    EXPECT_EQ(exact.height, 452u);

    const WarpFieldGeometry field = warpFieldGeometry(v, 1920, 1080);
    EXPECT_EQ(field.step, 4u);
    EXPECT_EQ(field.region.left, 599u);
    EXPECT_EQ(field.region.top, 199u);
    EXPECT_EQ(field.width, 101u); // 403 pixels in steps of 4
    EXPECT_EQ(field.height, 113u);
    EXPECT_EQ(field.region.right, 599u + 404u);
    EXPECT_EQ(field.region.bottom, 199u + 452u);
    const Param4 box = warpFieldBox(field);
    EXPECT_EQ(box.x, 599.0f);
    EXPECT_EQ(box.y, 199.0f);
    EXPECT_FLOAT_EQ(box.z, 1.0f / 404.0f);
    EXPECT_FLOAT_EQ(box.w, 1.0f / 452.0f);
}

// The multi-person grid spans the frame; values that give no bound take the whole frame too.
TEST(WarpField, WholeFrameWhereTheReachIsNotKnown) {
    LaterStageValues multi = slimming({600.0f, 200.0f, 1000.0f, 650.0f});
    multi.bodyMulti = {1.0f, 200.0f, 120.0f, 0.7f};
    const WarpFieldGeometry spanning = warpFieldGeometry(multi, 1280, 720);
    EXPECT_EQ(spanning.region, (PixelRect{0, 0, 1280, 720}));
    EXPECT_EQ(spanning.width, 640u);
    EXPECT_EQ(spanning.height, 360u);

    const LaterStageValues unbounded = slimming({std::numeric_limits<float>::quiet_NaN(), 200.0f, 1000.0f, 650.0f});
    EXPECT_EQ(warpFieldGeometry(unbounded, 1280, 720).region, (PixelRect{0, 0, 1280, 720}));
}

TEST(WarpField, ReadOnlyByTheTechniquesWithAWarp) {
    for (std::string_view name : laterTechniques())
        EXPECT_EQ(readsWarpField(name), name.find('W') != std::string_view::npos || name.starts_with("LaterF")) << name;
    for (std::string_view name : warpRegionTechniques())
        EXPECT_TRUE(readsWarpField(name)) << name;
    for (std::string_view name : {"Draw", "DrawFace", "LaterCTiles", "DrawMRegion", "GradeKS", "WarpField"})
        EXPECT_FALSE(readsWarpField(name)) << name;
}
