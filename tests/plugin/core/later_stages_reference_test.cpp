// The later stages of the effect at their edges, on the CPU reference (the renderer is held to the
// reference by the draw tests): warp sources off, face counts, points outside every face, block
// edges, shape colour switched off, and the makeup pass's switches, tiles and strengths.
#include "effect_reference/makeup.h"
#include "effect_reference/pixel_road.h"
#include "effect_reference/shape_colour.h"
#include "effect_reference/warp.h"
#include "effect_scenes.h"
#include "stage_scenes.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::effect;

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;

MainEffectValues neutral() {
    return orvane::test::neutralValues(kWidth, kHeight);
}

bool same(float2 a, float2 b) {
    return a.x == b.x && a.y == b.y;
}

TEST(LaterStagesReference, EverySourceOffReturnsTheCoordinatesBitForBit) {
    MainEffectValues v = neutral();
    orvane::test::turnOnEveryLaterStage(v, kWidth, kHeight);
    v.body.amount2.y = 0.0f;
    v.body_multi.x = 0.5f; // "in use" needs more than a half
    v.face_slim.y = 0.5f;
    v.face_shape_on.y = 0.5f;
    for (float y = 0.01f; y < 1.0f; y += 0.037f)
        for (float x = 0.003f; x < 1.0f; x += 0.041f)
            ASSERT_TRUE(same(bodyWarpUv(v, {x, y}), {x, y})) << x << ", " << y;
}

TEST(LaterStagesReference, FaceCountsAdmitOnlyTheirBlocks) {
    MainEffectValues one = neutral();
    orvane::test::setFaceSlimming(one, kWidth, kHeight, 1.0f);
    MainEffectValues onlyFirst = one;
    for (size_t k = 1; k < 6; ++k)
        onlyFirst.face_slim_r[k] = {};
    MainEffectValues two = one;
    two.face_slim.y = 2.0f;
    bool secondActs = false;
    for (float y = 0.5f; y < kHeight; y += 3.0f)
        for (float x = 0.5f; x < kWidth; x += 3.0f) {
            ASSERT_TRUE(same(faceSlimShift(one, {x, y}), faceSlimShift(onlyFirst, {x, y})));
            secondActs = secondActs || !same(faceSlimShift(two, {x, y}), faceSlimShift(one, {x, y}));
        }
    EXPECT_TRUE(secondActs);
}

TEST(LaterStagesReference, PointsOutsideEveryFaceDoNotMove) {
    MainEffectValues v = neutral();
    orvane::test::setFaceSlimming(v, kWidth, kHeight, 1.0f);
    orvane::test::setFaceShaping(v, kWidth, kHeight);
    const float4 r = v.face_slim_r[0];
    for (const float2 p :
         {float2{r.x - 0.5f, r.y + 5.0f}, float2{r.z + 0.5f, r.y + 5.0f}, float2{r.x + 5.0f, r.w + 0.5f}})
        EXPECT_TRUE(same(faceSlimShift(v, p), {})) << p.x << ", " << p.y;
    // Before the shaping grid's origin (grid u below 0).
    const float4 o = v.face_shape_r[0];
    EXPECT_TRUE(same(faceShapeShift(v, {o.x - 3.0f, o.y + 1.0f}), {}));
}

// A point on a block's outer edge reads only its own block: a field that is zero in block 0 and
// large in block 1 gives nothing on block 0's right edge.
TEST(LaterStagesReference, BlockEdgesNeverReadTheNeighbour) {
    MainEffectValues v = neutral();
    v.face_slim_field = Texture::filled(384, 64, {});
    v.face_shape_field = Texture::filled(384, 64, {});
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 64; x < 128; ++x) {
            v.face_slim_field.at(x, y) = {50.0f, 50.0f, 0.0f, 0.0f};
            v.face_shape_field.at(x, y) = {50.0f, 50.0f, 0.0f, 0.0f};
        }
    v.face_slim = {1.0f, 1.0f, 0.0f, 0.0f};
    v.face_slim_r[0] = {10.0f, 10.0f, 50.0f, 50.0f};
    v.face_shape_on = {1.0f, 1.0f, 0.0f, 0.0f};
    v.face_shape_r[0] = {10.0f, 10.0f, 1.0f, 0.0f};
    v.face_shape_a[0] = {1.0f / 40.0f, 0.0f, 0.0f, 1.0f / 40.0f};
    for (float y = 10.0f; y <= 50.0f; y += 2.5f) {
        EXPECT_TRUE(same(faceSlimShift(v, {50.0f, y}), {}));
        EXPECT_TRUE(same(faceShapeShift(v, {50.0f, y}), {}));
    }
}

TEST(LaterStagesReference, ShapeColourNeedsItsMaskCount) {
    MainEffectValues v = neutral();
    orvane::test::setShapeColour(v, kWidth, kHeight);
    v.face_shape_on.z = 0.0f;
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    const Texture a = drawMainEffect(v, picture);
    const Texture b = drawMainEffect(neutral(), picture);
    for (size_t i = 0; i < a.texels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(a.texels[i][c], b.texels[i][c]);
    // An all-zero rectangle is empty even when its block holds masks.
    v.face_shape_on.z = 1.0f;
    v.face_shape_m[0] = {};
    const float3 masks = faceShapeMasks(v, {1.0f, 1.0f}, 0);
    EXPECT_EQ(masks.x + masks.y + masks.z, 0.0f);
}

TEST(LaterStagesReference, MultiPersonFieldWithoutWeightDoesNothing) {
    MainEffectValues v = neutral();
    orvane::test::setMultiPersonField(v, kWidth, kHeight);
    v.body_multi.w = 0.0f;
    for (float y = 0.5f; y < kHeight; y += 5.0f)
        for (float x = 0.5f; x < kWidth; x += 5.0f)
            EXPECT_TRUE(same(bodyMultiShift(v, {x, y}), {}));
}

float3 makeupAt(const MainEffectValues& v, const Texture& picture, float3 c, float2 p) {
    const PixelContext px{v, picture};
    return applyMakeup(px, c, c, p * v.studio_pixel_size);
}

void expectSame(float3 a, float3 b, float tolerance = 0.0f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(LaterStagesReference, MakeupSwitchesTilesAndStrength) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues v = neutral();
    orvane::test::setMakeup(v, kWidth, kHeight);
    const float3 skin{0.8f, 0.6f, 0.5f};
    const float4 tile = v.makeup_r[0];
    const float2 inTile{tile.x + 0.3f * tile.z, tile.y + 0.55f * tile.z}; // on tile 0's cheek
    const float2 outside{static_cast<float>(kWidth) - 1.0f, 1.0f};

    // Every switch off: the input comes back.
    MainEffectValues off = v;
    off.makeup_ctl = {};
    expectSame(makeupAt(off, picture, skin, inTile), skin);

    // Cream without tiles: the outside-faces cube everywhere, no smoothing.
    MainEffectValues cream = v;
    cream.makeup_ctl = {1.0f, 1.0f, 0.0f, 0.0f};
    cream.makeup_eps.z = 0.0f;
    expectSame(makeupAt(cream, picture, skin, inTile), saturate(makeupLut(cream, skin, 0)));

    // Outside every tile the items change nothing; the filter cube still applies.
    MainEffectValues items = v;
    items.makeup_ctl = {1.0f, 0.0f, 1.0f, 1.0f};
    expectSame(makeupAt(items, picture, skin, outside), saturate(makeupLut(items, skin, 2)));

    // A tile smaller than 8 pixels is ignored.
    MainEffectValues tiny = v;
    tiny.makeup_ctl = {1.0f, 0.0f, 0.0f, 1.0f};
    tiny.makeup_eps.z = 1.0f;
    tiny.makeup_r[0].z = 7.0f;
    const float2 inTiny{tiny.makeup_r[0].x + 3.0f, tiny.makeup_r[0].y + 3.0f};
    expectSame(makeupAt(tiny, picture, skin, inTiny), skin);

    // Half strength lands between nothing and full on a Lab-only tile (lipstick neutral).
    MainEffectValues full = v;
    full.makeup_ctl = {1.0f, 0.0f, 0.0f, 1.0f};
    full.makeup_soft.z = 0.0f;
    MainEffectValues half = full;
    half.makeup_eps.w = 0.5f;
    const float3 fullColour = makeupAt(full, picture, skin, inTile);
    const float3 halfColour = makeupAt(half, picture, skin, inTile);
    EXPECT_GT(std::abs(fullColour.y - skin.y), 0.005f);
    // The items blend by the strength: 0.5 against the scene's 0.9.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(halfColour[c] - skin[c], (fullColour[c] - skin[c]) * 0.5f / 0.9f, 1e-4f);
}

TEST(LaterStagesReference, NeutralLipstickAndLabDeltasChangeNothing) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues v = neutral();
    orvane::test::setMakeup(v, kWidth, kHeight);
    const float mid = 128.0f / 255.0f;
    v.makeup_tex = Texture::filled(1536, 512, {mid, mid, mid, 1.0f});
    for (uint32_t y = 256; y < 512; ++y)
        for (uint32_t x = 0; x < 1536; ++x)
            v.makeup_tex.at(x, y) = {0.0f, mid, mid, mid};
    v.makeup_ctl = {1.0f, 0.0f, 0.0f, 1.0f};
    v.makeup_soft.z = 0.0f;
    const float3 skin{0.8f, 0.6f, 0.5f};
    const float4 tile = v.makeup_r[0];
    // Only the Lab round trip's rounding is left.
    expectSame(makeupAt(v, picture, skin, {tile.x + 0.5f * tile.z, tile.y + 0.5f * tile.z}), skin, 2e-4f);
}

} // namespace
