// The later stages of the effect at their edges, on the CPU reference (the renderer is held to the
// reference by the draw tests): warp sources off, face counts, points outside every face, block
// edges, shape colour switched off, and the makeup pass's switches, tiles and strengths.
#include "core/render/uploads/face_bound_placement.h"
#include "core/render/uploads/geometry_stages.h"
#include "effect_reference/makeup.h"
#include "effect_reference/pixel_road.h"
#include "effect_reference/shape_colour.h"
#include "effect_reference/warp.h"
#include "effect_scenes.h"
#include "stage_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// A smooth, uneven 64 x 64 (dx, dy) face grid of up to `amplitude` pixels, as the geometry worker
// hands it over.
std::vector<float> faceGrid(float amplitude, float phase) {
    std::vector<float> grid(64 * 64 * 2);
    for (size_t y = 0; y < 64; ++y)
        for (size_t x = 0; x < 64; ++x) {
            const float u = static_cast<float>(x) / 63.0f, t = static_cast<float>(y) / 63.0f;
            const float bump = std::sin(3.14159f * u) * std::sin(3.14159f * t);
            grid[(y * 64 + x) * 2] = amplitude * bump * std::cos(2.3f * u + t + phase);
            grid[(y * 64 + x) * 2 + 1] = amplitude * bump * std::sin(1.9f * t - u + phase);
        }
    return grid;
}

// The drawn frame's face warps on the model: the stage values and blocks as the effect gets them.
MainEffectValues faceWarpsOf(const orvane::LaterStageValues& later, const orvane::GeometryStages& blocks) {
    const auto texture = [](const std::vector<float>& floats) {
        Texture t = Texture::filled(384, 64, {});
        for (size_t i = 0; i < t.texels.size(); ++i)
            t.texels[i] = {floats[i * 4], floats[i * 4 + 1], floats[i * 4 + 2], floats[i * 4 + 3]};
        return t;
    };
    const auto value = [](const orvane::Param4& p) { return float4{p.x, p.y, p.z, p.w}; };
    MainEffectValues v = neutral();
    v.face_slim = value(later.faceSlim);
    v.face_shape_on = value(later.faceShapeOn);
    for (size_t k = 0; k < 6; ++k) {
        v.face_slim_r[k] = value(later.faceSlimRects[k]);
        v.face_shape_r[k] = value(later.faceShapeOrigins[k]);
        v.face_shape_a[k] = value(later.faceShapeAxes[k]);
    }
    v.face_slim_field = texture(blocks.slimField);
    v.face_shape_field = texture(blocks.shapeField);
    return v;
}

// A face that grew since the geometry worker analysed it is warped as the analysed face grown: where
// an analysed point is drawn, its slimming and its shaping move it by the zoom times what they moved
// it by in the analysed frame, from the worker's result through its placement over the grown face.
// (Read at the analysed size, a face grown by a quarter would be warped a fifth too little.)
TEST(LaterStagesReference, AGrownFaceIsWarpedAsTheAnalysedFaceGrown) {
    orvane::SmoothFaceResult result;
    result.width = kWidth;
    result.height = kHeight;
    result.grids.push_back({{20.0f, 10.0f, 60.0f, 50.0f}, faceGrid(3.0f, 0.0f)});
    orvane::ShapeFaceGrid shape;
    shape.box = {20.0f, 10.0f, 60.0f, 50.0f}; // about the same centre (40, 30) as the slimming grid
    const float ca = std::cos(0.3f) / 36.0f, sa = std::sin(0.3f) / 36.0f;
    shape.axes = {ca, sa, -sa, ca};
    // The grid's centre (u, v = 0.5) at the face's centre.
    shape.origin = {40.0f - 18.0f * (std::cos(0.3f) - std::sin(0.3f)), 30.0f - 18.0f * (std::sin(0.3f) + std::cos(0.3f)),
                    1.0f, 0.0f};
    shape.grid = faceGrid(2.5f, 1.1f);
    result.shapes.push_back(shape);
    orvane::GeometryStageFrame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.fade = 1.0f;
    frame.slimStrength = 1.0f;
    frame.slimming = true;
    frame.shaping = true;
    orvane::LaterStageValues later;
    const orvane::GeometryStages blocks = orvane::geometryStages(&result, frame, later);
    const MainEffectValues still = faceWarpsOf(later, blocks);

    for (const float zoom : {1.25f, 0.8f}) {
        SCOPED_TRACE(zoom);
        orvane::LaterStageValues placed = later;
        orvane::FaceBoundFaces faces;
        orvane::faceBoundFaces(result, placed, kWidth, kHeight, faces);
        const std::vector<orvane::face_motion::Placement> placements(faces.slots.size(), {{0.0f, 0.0f}, true, zoom});
        orvane::placeFaceBound(faces, placements, kWidth, kHeight, placed);
        const MainEffectValues grown = faceWarpsOf(placed, blocks);
        float largest = 0.0f;
        for (float y = 12.0f; y < 49.0f; y += 1.7f)
            for (float x = 22.0f; x < 59.0f; x += 1.3f) {
                const float2 q{x, y};
                const float2 p = float2{40.0f, 30.0f} + (q - float2{40.0f, 30.0f}) * zoom;
                for (const auto& [what, shift] :
                     {std::pair{"slimming", &orvane::effect::faceSlimShift}, std::pair{"shaping", &faceShapeShift}}) {
                    const float2 want = shift(still, q) * zoom;
                    const float2 got = shift(grown, p);
                    largest = std::max(largest, length(want));
                    ASSERT_NEAR(got.x, want.x, 2e-3f) << what << " at " << x << ", " << y;
                    ASSERT_NEAR(got.y, want.y, 2e-3f) << what << " at " << x << ", " << y;
                }
            }
        EXPECT_GT(largest, 2.0f) << "the grids move the face by pixels";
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
