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

TEST(WarpField, NoWarpGivesNoField) {
    EXPECT_TRUE(warpFieldGeometry(LaterStageValues{}, 1920, 1080).empty());
    LaterStageSet faceWarps;
    faceWarps.warp = true;
    EXPECT_FALSE(warpFieldWanted(faceWarps)) << "the face warps alone read their grids";
    for (bool LaterStageSet::*also : {&LaterStageSet::bodyWarp, &LaterStageSet::colour, &LaterStageSet::makeup}) {
        LaterStageSet set = faceWarps;
        set.*also = true;
        EXPECT_TRUE(warpFieldWanted(set));
    }
    LaterStageSet makeupAlone;
    makeupAlone.makeup = true;
    EXPECT_FALSE(warpFieldWanted(makeupAlone));
    EXPECT_EQ(warpFieldBox(WarpFieldGeometry{}), Param4{});
    LaterStageValues makeupOnly;
    makeupOnly.makeupCtl = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(warpFieldGeometry(makeupOnly, 1920, 1080).empty());
}

// Over the slimming grid with a pixel to spare, its box in source pixels.
TEST(WarpField, SpansTheWarpsReachInWholeSteps) {
    const LaterStageValues v = slimming({600.0f, 200.0f, 1001.0f, 650.0f});
    const WarpFieldGeometry exact = warpFieldGeometry(v, 1920, 1080);
    EXPECT_EQ(exact.step, 1u);
    EXPECT_EQ(exact.region, (PixelRect{599, 199, 1002, 651}));
    EXPECT_EQ(exact.width, 403u);
    EXPECT_EQ(exact.height, 452u);

    // Texel centres on the first pixel's centre and every second after it, the last past the
    // region's last pixel; the box starts half a step before the first centre.
    const WarpFieldGeometry field = warpFieldGeometry(v, 1920, 1080, 2);
    EXPECT_EQ(field.step, 2u);
    EXPECT_EQ(field.width, 202u);
    EXPECT_EQ(field.height, 227u);
    EXPECT_EQ(field.region, (PixelRect{599, 199, 1002, 652}));
    const Param4 box = warpFieldBox(field);
    EXPECT_EQ(box.x, 598.5f);
    EXPECT_EQ(box.y, 198.5f);
    EXPECT_FLOAT_EQ(box.z, 1.0f / 404.0f);
    EXPECT_FLOAT_EQ(box.w, 1.0f / 454.0f);
    const Param4 exactBox = warpFieldBox(exact);
    EXPECT_EQ(exactBox.x, 599.0f);
    EXPECT_FLOAT_EQ(exactBox.z, 1.0f / 403.0f);
}

// The multi-person grid spans the frame; values that give no bound take the whole frame too.
TEST(WarpField, WholeFrameWhereTheReachIsNotKnown) {
    LaterStageValues multi = slimming({600.0f, 200.0f, 1000.0f, 650.0f});
    multi.bodyMulti = {1.0f, 200.0f, 120.0f, 0.7f};
    const WarpFieldGeometry spanning = warpFieldGeometry(multi, 1280, 720);
    EXPECT_EQ(spanning.region, (PixelRect{0, 0, 1280, 720}));
    EXPECT_EQ(spanning.width, 1280u);
    EXPECT_EQ(spanning.height, 720u);

    const LaterStageValues unbounded = slimming({std::numeric_limits<float>::quiet_NaN(), 200.0f, 1000.0f, 650.0f});
    EXPECT_EQ(warpFieldGeometry(unbounded, 1280, 720).region, (PixelRect{0, 0, 1280, 720}));
}

// The W techniques read the field; the face warps alone read their grids.
TEST(WarpField, ReadOnlyByTheWTechniques) {
    for (std::string_view name : laterTechniques())
        EXPECT_EQ(readsWarpField(name), name.find('W') != std::string_view::npos) << name;
    for (std::string_view name : warpRegionTechniques())
        EXPECT_EQ(readsWarpField(name), name.find('W') != std::string_view::npos) << name;
    for (std::string_view name : {"Draw", "DrawFace", "LaterCTiles", "DrawMRegion", "GradeKS", "WarpField"})
        EXPECT_FALSE(readsWarpField(name)) << name;
}
