// Behaviour of the effect's pixel maths at their edges, on the CPU reference (the renderer is held
// to the reference by the draw tests).
#include "effect_reference/colour_helpers.h"
#include "effect_reference/face_beauty.h"
#include "effect_reference/frame_grids.h"
#include "effect_reference/grade.h"
#include "effect_reference/looks.h"
#include "effect_reference/pixel_road.h"
#include "effect_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace orvane::effect;

constexpr float kNoStyle[4] = {0, 0, 0, 0};

float4 corr(float degray, float deyellow, float evenness, float temperature) {
    return {degray, deyellow, evenness, temperature};
}
float4 look(float mode, float strength, float temperature = 0.0f) {
    return {mode, strength, temperature, 0.0f};
}
float3 fromHsl(float degrees, float s, float l) {
    return hslToRgb({degrees / 360.0f, s, l});
}
float hueDegrees(float3 c) {
    return rgbToHsl(c).x * 360.0f;
}

void expectNear(float3 a, float3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

const float3 kSkin{0.86f, 0.66f, 0.55f};

TEST(EffectLooks, AllStrengthsZeroOnlyClamps) {
    const float3 out = applyStudioStyles({1.2f, 0.5f, -0.1f}, {}, look(kNoStyle[0], 0.0f));
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 0.5f);
    EXPECT_EQ(out.z, 0.0f);
}

TEST(EffectLooks, UnknownLookModesApplyNothing) {
    for (float mode : {0.0f, 4.0f, 1.5f})
        expectNear(applyStudioStyles(kSkin, {}, look(mode, 1.0f)), kSkin, 0.0f);
    // A real look changes the same skin.
    EXPECT_GT(std::abs(applyStudioStyles(kSkin, {}, look(2.0f, 1.0f)).z - kSkin.z), 0.005f);
}

TEST(EffectLooks, PinkSkinBelowFiveDegreesKeepsItsYellowOut) {
    const float3 pink = fromHsl(3.0f, 0.5f, 0.6f);
    expectNear(applyStudioStyles(pink, corr(0, 1, 0, 0), {}), pink, 1e-5f);
}

TEST(EffectLooks, DeyellowNeverTurnsTannedSkinBelowTenDegrees) {
    for (float saturation : {0.4f, 0.6f, 0.8f}) {
        const float3 tanned = fromHsl(17.0f, saturation, 0.45f);
        const float3 out = applyStudioStyles(tanned, corr(0, 1, 0, 0), {});
        EXPECT_LT(hueDegrees(out), hueDegrees(tanned)) << saturation; // yellow taken out
        EXPECT_GE(hueDegrees(out), 10.0f - 0.01f) << saturation;
    }
}

TEST(EffectLooks, DeyellowLeavesBluishColourAlone) {
    // Judged as skin through the mask colour, but the pixel itself sits on the blue side (cb >= 0).
    const float3 bluish{0.6f, 0.6f, 0.75f};
    expectNear(applyStudioStylesMasked(bluish, corr(0, 1, 0, 0), {}, kSkin, -60.0f), bluish, 1e-5f);
}

TEST(EffectLooks, DegrayLeavesMidGreyAndTheEndsAlone) {
    for (float l : {0.0f, 0.5f, 1.0f}) {
        const float3 c = fromHsl(200.0f, 0.3f, l);
        expectNear(applyStudioStyles(c, corr(1, 0, 0, 0), {}), c, 1e-5f);
    }
    const float3 dark = fromHsl(200.0f, 0.3f, 0.3f);
    EXPECT_LT(applyStudioStyles(dark, corr(1, 0, 0, 0), {}).z, dark.z - 0.005f);
}

TEST(EffectLooks, CoolLookDoesNotLiftHighlights) {
    const float3 highlight = fromHsl(25.0f, 0.9f, 0.99f);
    expectNear(applyStudioStyles(highlight, {}, look(2.0f, 1.0f)), highlight, 1e-5f);
}

TEST(EffectLooks, NearGreyIsNotSkin) {
    const float3 grey{0.80f, 0.797f, 0.795f};
    EXPECT_EQ(studioSkinMask(grey, studioRgbToHsl(grey)), 0.0f);
    EXPECT_GT(studioSkinMask(kSkin, studioRgbToHsl(kSkin)), 0.5f);
}

MainEffectValues bandValues() {
    MainEffectValues v = orvane::test::neutralValues(64, 64);
    for (size_t i = 0; i < 16; ++i)
        v.band_values[i] = {0.01f * static_cast<float>(i + 1), 0.1f, -0.1f, 1.0f};
    return v;
}

TEST(EffectGrade, BandCentreTakesOnlyItsOwnBand) {
    const MainEffectValues v = bandValues();
    const float3 yellow = bandAdjust(v, 60.0f / 360.0f, 1.0f);
    EXPECT_FLOAT_EQ(yellow.x, v.band_values[4].x);
    const float3 switchedOff = bandAdjust(
        [&] {
            MainEffectValues off = v;
            off.band_values[4].w = 0.0f;
            return off;
        }(),
        60.0f / 360.0f, 1.0f);
    EXPECT_EQ(switchedOff.x, 0.0f);
}

TEST(EffectGrade, HueAboveRoseBlendsRoseIntoRed) {
    const MainEffectValues v = bandValues();
    const float hue = 350.0f / 360.0f;
    const float t = smoothstep(330.0f / 360.0f, 1.0f, hue);
    EXPECT_NEAR(bandAdjust(v, hue, 1.0f).x, v.band_values[15].x + (v.band_values[0].x - v.band_values[15].x) * t,
                1e-6f);
    const float halfway = bandAdjust(v, 7.5f / 360.0f, 1.0f).x;
    EXPECT_NEAR(halfway, 0.5f * (v.band_values[0].x + v.band_values[1].x), 1e-6f);
}

TEST(EffectGrade, GreyTakesNoBandOrChromaticShiftButGreyTargetLightness) {
    const MainEffectValues bands = bandValues();
    const float gate = smoothstep(0.002f, 0.02f, 0.001f);
    EXPECT_EQ(bandAdjust(bands, 0.0f, gate).x, 0.0f);

    MainEffectValues v = orvane::test::neutralValues(64, 64);
    v.custom_target[0] = {0.0f, 0.0f, 0.5f, 0.0f}; // chromatic target at red
    v.custom_mask[0] = {0.5f, 0.0f, 1.0f, 1.0f};
    v.custom_values[0] = {0.1f, 0.5f, 0.0f, 1.0f};
    v.custom_target[1] = {0.0f, 0.0f, 0.5f, 1.0f}; // grey target
    v.custom_mask[1] = {0.0f, 0.0f, 0.2f, 0.2f};
    v.custom_values[1] = {0.0f, 0.0f, 0.3f, 1.0f};
    const float3 shift = customAdjust(v, {0.0f, 0.0f, 0.5f}, gate);
    EXPECT_EQ(shift.x, 0.0f);
    EXPECT_EQ(shift.y, 0.0f);
    EXPECT_GT(shift.z, 0.1f);
}

TEST(EffectGrade, ZeroSoftnessGivesAHardHueEdge) {
    const float4 target{0.5f, 0.6f, 0.5f, 0.0f};
    const float4 controls{0.05f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(customMask({0.549f, 0.6f, 0.5f}, 1.0f, target, controls), 1.0f);
    EXPECT_EQ(customMask({0.551f, 0.6f, 0.5f}, 1.0f, target, controls), 0.0f);
}

TEST(EffectGrade, UnusedSlotsWithZeroTolerancesStayFinite) {
    const MainEffectValues v = orvane::test::neutralValues(64, 64); // every slot zero and off
    const float3 shift = customAdjust(v, {0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(shift.x + shift.y + shift.z, 0.0f);
}

TEST(EffectGrade, OppositeOverlappingRangesCancelAndNeverExceedOneSlot) {
    MainEffectValues v = orvane::test::neutralValues(64, 64);
    for (size_t n = 0; n < 2; ++n) {
        v.custom_target[n] = {0.3f, 0.5f, 0.5f, 0.0f};
        v.custom_mask[n] = {0.1f, 0.5f, 1.0f, 1.0f};
    }
    v.custom_values[0] = {0.1f, 0.4f, 0.2f, 1.0f};
    v.custom_values[1] = {-0.1f, -0.4f, -0.2f, 1.0f};
    const float3 cancelled = customAdjust(v, {0.3f, 0.5f, 0.5f}, 1.0f);
    EXPECT_NEAR(cancelled.x, 0.0f, 1e-7f);
    EXPECT_NEAR(cancelled.z, 0.0f, 1e-7f);
    v.custom_values[1] = v.custom_values[0];
    EXPECT_NEAR(customAdjust(v, {0.3f, 0.5f, 0.5f}, 1.0f).y, 0.4f, 1e-6f);
}

TEST(EffectGrade, BasicGradeSkippedWhenNeutralButSharpeningStillRuns) {
    const Texture picture = orvane::test::colourSweep(32, 32);
    MainEffectValues v = orvane::test::neutralValues(32, 32);
    const float3 c{0.3f, 0.6f, 0.9f};
    EXPECT_EQ(studioBasic(v, c).x, c.x);
    v.studio_balance.w = 1.0f;
    const Texture sharpened = drawMainEffect(v, picture);
    float largest = 0.0f;
    for (size_t i = 0; i < picture.texels.size(); ++i)
        largest = std::max(largest, std::abs(sharpened.texels[i].x - picture.texels[i].x));
    EXPECT_GT(largest, 0.01f);
}

// A skin-coloured hand beside the face: marked as exposed skin (B) but outside the neck share.
TEST(EffectFaceBeauty, SkinOutsideFaceAndNeckIsNotGraded) {
    orvane::test::FaceScene scene = orvane::test::faceScene(96, 96);
    const uint32_t x0 = 72, y0 = 38; // beside the oval's right rim, where B = 1 and R = 0
    const auto& v = scene.values;
    const float4 mask = v.face_mask.sample({((static_cast<float>(x0) + 0.5f) / 96.0f - v.face_rect.x) / v.face_rect.z,
                                            ((static_cast<float>(y0) + 0.5f) / 96.0f - v.face_rect.y) / v.face_rect.w});
    ASSERT_EQ(mask.x, 0.0f);
    ASSERT_EQ(mask.z, 1.0f);
    for (uint32_t y = y0; y < y0 + 4; ++y)
        for (uint32_t x = x0; x < x0 + 2; ++x)
            scene.picture.at(x, y) = withW(toLinear(kSkin), 1.0f);
    scene.values.corrections = corr(0, 1, 1, 0.5f);
    scene.values.style_controls = look(1.0f, 1.0f);
    const Texture out = drawMainEffect(scene.values, scene.picture);
    for (uint32_t y = y0; y < y0 + 4; ++y)
        for (uint32_t x = x0; x < x0 + 2; ++x)
            expectNear(out.at(x, y).xyz(), scene.picture.at(x, y).xyz(), 1e-4f);
    // The face itself is graded.
    EXPECT_GT(std::abs(out.at(48, 48).z - scene.picture.at(48, 48).z), 0.005f);
}

// A pale wall under the neck share, where a segmentation that took it for the person let the neck
// growth reach: the loose colour test passes it, the person's skin test does not. It is not
// graded; the neck skin below it still is.
TEST(EffectFaceBeauty, PaleWallUnderTheNeckShareIsNotGraded) {
    orvane::test::FaceScene scene = orvane::test::faceScene(96, 96);
    const uint32_t x0 = 44, y0 = 72; // the neck below the jaw, where R is the neck share (at most 0.3)
    MainEffectValues& v = scene.values;
    const float4 mask = v.face_mask.sample({((static_cast<float>(x0) + 0.5f) / 96.0f - v.face_rect.x) / v.face_rect.z,
                                            ((static_cast<float>(y0) + 0.5f) / 96.0f - v.face_rect.y) / v.face_rect.w});
    ASSERT_GT(mask.x, 0.1f);
    ASSERT_LE(mask.x, 0.3f);
    const float3 wall{0.864f, 0.792f, 0.744f}; // a pale warm grey
    const float4 tone{v.face_tone_a.x, v.face_tone_a.y, 0.0f, 0.0f};
    const float2 d{wall.x / (wall.x + wall.y + wall.z) - tone.x, wall.y / (wall.x + wall.y + wall.z) - tone.y};
    const float distance = d.x * d.x * v.face_tone_a.z + d.y * d.y * v.face_tone_b.x;
    ASSERT_GT(distance, 8.0f);  // no tone weight
    ASSERT_LT(distance, 14.0f); // the loose test passes most of it
    ASSERT_EQ(faceSkinGate(v, wall, tone), 0.0f);
    // A patch of wall, judged inside its rim (whose local mean takes in the skin around it).
    for (uint32_t y = y0 - 2; y < y0 + 6; ++y)
        for (uint32_t x = x0 - 2; x < x0 + 6; ++x) {
            scene.picture.at(x, y) = withW(toLinear(wall), 1.0f);
            v.face_reference.at(x, y) = withW(wall, 1.0f); // as analysed: unmoved
        }
    v.corrections = corr(0, 1, 1, 0.5f);
    v.style_controls = look(1.0f, 1.0f);
    const Texture out = drawMainEffect(v, scene.picture);
    for (uint32_t y = y0; y < y0 + 4; ++y)
        for (uint32_t x = x0; x < x0 + 4; ++x)
            expectNear(out.at(x, y).xyz(), scene.picture.at(x, y).xyz(), 1e-4f);
    EXPECT_GT(max3(abs(out.at(50, 68).xyz() - scene.picture.at(50, 68).xyz())), 0.002f) << "the neck is graded";
}

// A perfectly grey measured skin tone has no chroma: the skin test's relative chroma floor must not
// divide zero by zero on a grey pixel.
TEST(EffectFaceBeauty, GreySkinToneKeepsTheSkinGateFinite) {
    MainEffectValues v = orvane::test::faceScene(16, 16).values;
    const float4 greyTone{0.3333f, 0.3333f, 0.5f, 1.0f};
    // A grey whose rg chromaticity is exactly the tone's: (0, 0) over (0, 0) without a guard.
    const float grey = 0.00333336019f;
    ASSERT_EQ(grey / (grey + grey + grey + 0.000001f), 0.3333f);
    v.face_tone_b.y = 0.0f; // luma band open down to the grey
    const float atGrey = orvane::effect::faceSkinGate(v, {grey, grey, grey}, greyTone);
    EXPECT_TRUE(std::isfinite(atGrey));
    EXPECT_EQ(atGrey, 0.0f); // an exact grey is not skin
    EXPECT_TRUE(std::isfinite(orvane::effect::faceSkinGate(v, {0.5f, 0.5f, 0.5f}, greyTone)));
    EXPECT_GT(orvane::effect::faceSkinGate(v, {0.52f, 0.5f, 0.49f}, greyTone), 0.0f);
}

// How far a zoomed face's beauty is from the still face's beauty scaled: the change each pixel of the
// zoomed frame gets against the change the still face gets where that pixel was analysed, summed
// over the face (the still change's own sum beside it); and the largest change outside the placed
// mask rectangle.
struct ZoomedBeauty {
    double apart = 0.0;
    double still = 0.0;
    float outside = 0.0f;
};

ZoomedBeauty zoomedBeauty(const orvane::test::FaceScene& still, const orvane::test::FaceScene& zoomed, float zoom) {
    const MainEffectValues& sv = still.values;
    const MainEffectValues& zv = zoomed.values;
    const PixelContext stillPx{sv, still.picture};
    const PixelContext zoomedPx{zv, zoomed.picture};
    const uint32_t side = zoomed.picture.width;
    const float2 centre{0.5f, 0.42f}; // the scene's face centre, about which it grew
    ZoomedBeauty b;
    for (uint32_t y = 0; y < side; y += 2)
        for (uint32_t x = 0; x < side; x += 2) {
            const float2 p{(static_cast<float>(x) + 0.5f) / static_cast<float>(side),
                           (static_cast<float>(y) + 0.5f) / static_cast<float>(side)};
            const float2 q = centre + (p - centre) / zoom;
            const float3 in = zoomedPx.straightAt(p).xyz();
            const float3 change = applyFaceBeauty(zoomedPx, in, p, zv.corrections, zv.style_controls) - in;
            const float2 m = (q - sv.face_rect.xy()) / sv.face_rect.zw();
            if (m.x < 0.0f || m.x > 1.0f || m.y < 0.0f || m.y > 1.0f) {
                b.outside = std::max(b.outside, max3(abs(change)));
                continue;
            }
            const float3 at = stillPx.straightAt(q).xyz();
            const float3 stillChange = applyFaceBeauty(stillPx, at, q, sv.corrections, sv.style_controls) - at;
            b.apart += static_cast<double>(max3(abs(change - stillChange)));
            b.still += static_cast<double>(max3(abs(stillChange)));
        }
    return b;
}

// A face that grew or shrank since its masks were made is smoothed as the still face is, scaled: the
// radii of every ring and of shine, the feature nearness and the local colour follow the zoom the motion
// field carries, and nothing changes outside the face's placed rectangle. Big enough a face that
// none of the evenness radii stands on its one-and-a-half-pixel floor.
TEST(EffectFaceBeauty, AZoomedFaceIsSmoothedAsTheStillFaceScaled) {
    constexpr uint32_t kSide = 576;
    orvane::test::FaceScene still = orvane::test::zoomedFaceScene(kSide, 1.0f);
    const auto beautyOn = [](MainEffectValues& v) {
        v.corrections = corr(0, 0, 0.9f, 0);
        v.beauty_extras = {0.6f, 0.0f, 0.0f, 0.0f};
    };
    beautyOn(still.values);
    for (const float zoom : {1.3f, 0.8f}) {
        SCOPED_TRACE(zoom);
        orvane::test::FaceScene zoomed = orvane::test::zoomedFaceScene(kSide, zoom);
        beautyOn(zoomed.values);
        const ZoomedBeauty b = zoomedBeauty(still, zoomed, zoom);
        ASSERT_GT(b.still, 100.0) << "the still face is smoothed";
        // What is left apart is the two pictures' sampling of the soft edges (read at the analysed
        // face's sizes, the zoomed face comes apart by more than 4% of the still face's change).
        EXPECT_LT(b.apart, 0.032 * b.still);
        EXPECT_EQ(b.outside, 0.0f);
    }
}

// Beside a neighbour the tone map blends into the neighbour's tone away from the face: a face that
// grew since its masks reads it where each of its points was analysed, and is smoothed as the still
// face scaled, as it is alone (read where it is drawn, its grown edge would take the neighbour's tone).
TEST(EffectFaceBeauty, AZoomedFaceBesideANeighbourKeepsItsOwnTone) {
    constexpr uint32_t kSide = 576;
    const float2 neighbour{0.95f, 0.42f}; // its face beside this one, their edges touching
    const float4 neighbourTone{0.37f, 0.35f, 0.45f, 1.0f};
    const auto beautyOn = [&](orvane::test::FaceScene& scene) {
        MainEffectValues& v = scene.values;
        v.corrections = corr(0, 0, 0.9f, 0);
        v.beauty_extras = {0.6f, 0.0f, 0.0f, 0.0f};
        v.face_tone_map = orvane::test::toneMapBesideANeighbour(v, neighbour, neighbourTone);
    };
    orvane::test::FaceScene still = orvane::test::zoomedFaceScene(kSide, 1.0f);
    beautyOn(still);
    orvane::test::FaceScene zoomed = orvane::test::zoomedFaceScene(kSide, 1.3f);
    beautyOn(zoomed);
    const ZoomedBeauty b = zoomedBeauty(still, zoomed, 1.3f);
    ASSERT_GT(b.still, 100.0) << "the still face is smoothed";
    EXPECT_LT(b.apart, 0.032 * b.still) << b.apart / b.still;
    EXPECT_EQ(b.outside, 0.0f);
}

TEST(EffectFaceBeauty, PerPersonLookModeIsReadFromItsCellNeverInterpolated) {
    orvane::test::FaceScene scene = orvane::test::faceScene(64, 64);
    MainEffectValues perPerson = scene.values;
    perPerson.lb_beauty = {1.0f, 0.0f, 0.0f, 0.0f};
    perPerson.lb_beauty_a = Texture::filled(32, 32, {0.0f, 0.0f, 0.0f, 1.0f});
    perPerson.lb_beauty_b = Texture::filled(32, 32, {});
    perPerson.lb_beauty_c = Texture::filled(32, 32, {2.4f, 0.0f, 0.0f, 0.0f});
    for (uint32_t y = 0; y < 32; ++y)
        perPerson.lb_beauty_c.at(16, y).x = 3.0f; // a pink column through the face must not bleed out
    MainEffectValues global = scene.values;
    global.style_controls = look(2.0f, 1.0f);
    const Texture a = drawMainEffect(perPerson, scene.picture);
    const Texture b = drawMainEffect(global, scene.picture);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (x / 2 != 16)
                expectNear(a.at(x, y).xyz(), b.at(x, y).xyz(), 1e-6f);
    // Inside the pink column the pink look applies.
    EXPECT_GT(std::abs(a.at(32, 40).x - b.at(32, 40).x), 1e-4f);
}

// Two looks side by side in the per-person grids, cool over cell columns 0..15 and pink over 16..31,
// made for the face where it was analysed; one face's tone over the whole frame.
MainEffectValues twoLooksOver(const orvane::test::FaceScene& scene) {
    MainEffectValues v = scene.values;
    v.face_tone_map = Texture::filled(32, 32, v.face_tone_map.at(16, 13));
    v.lb_beauty = {1.0f, 0.0f, 0.0f, 0.0f};
    v.lb_beauty_a = Texture::filled(32, 32, {0.0f, 0.0f, 0.0f, 1.0f});
    v.lb_beauty_b = Texture::filled(32, 32, {});
    v.lb_beauty_c = Texture::filled(32, 32, {3.0f, 0.0f, 0.0f, 0.0f});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            v.lb_beauty_c.at(x, y).x = 2.4f;
    return v;
}

// The grids are laid where the face result saw the people: a face moved by 8 px since is drawn as the
// still face moved by 8 px, each part with the look it was given, and a part of the frame that did not
// move (a second person standing) is drawn as if nobody had moved.
TEST(EffectFaceBeauty, PerPersonLooksStayOnTheirMovedFace) {
    constexpr uint32_t kSide = 64, kMove = 8;
    const orvane::test::FaceScene scene = orvane::test::faceScene(kSide, kSide);
    const MainEffectValues still = twoLooksOver(scene);
    const Texture drawnStill = drawMainEffect(still, scene.picture);

    MainEffectValues moved = still;
    moved.face_motion = Texture::filled(32, 32, {static_cast<float>(kMove) / kSide, 0.0f, 0.0f, 0.0f});
    Texture picture = scene.picture;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            picture.at(x, y) = scene.picture.at(x < kMove ? 0 : x - kMove, y);
    const Texture drawnMoved = drawMainEffect(moved, picture);
    // Left of x = 40 no tap of the moved face reaches past the frame's right edge.
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            SCOPED_TRACE(::testing::Message() << "still (" << x << ", " << y << ")");
            expectNear(drawnMoved.at(x + kMove, y).xyz(), drawnStill.at(x, y).xyz(), 1e-4f);
        }
    // The two looks meet inside the face: the boundary the moved face carries is a real one.
    EXPECT_GT(std::abs(drawnStill.at(30, 40).x - drawnStill.at(34, 40).x), 1e-3f);

    // Only the left person (cell columns 0..9) moved: from x = 21 on, the motion field reads still.
    MainEffectValues leftMoved = still;
    leftMoved.face_motion = Texture::filled(32, 32, {});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 10; ++x)
            leftMoved.face_motion.at(x, y).x = static_cast<float>(kMove) / kSide;
    const Texture drawnLeftMoved = drawMainEffect(leftMoved, scene.picture);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 21; x < kSide; ++x) {
            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
            expectNear(drawnLeftMoved.at(x, y).xyz(), drawnStill.at(x, y).xyz(), 0.0f);
        }
}

TEST(EffectFrameGrids, PacksBlocksSideBySideAndRefusesWrongSizes) {
    std::vector<float> tone(kFrameGridFloats, 1.0f);
    std::vector<float> beautyC(kFrameGridFloats, 5.0f);
    const auto packed = packFrameGrids({tone, {}, {}, {}, beautyC});
    ASSERT_EQ(packed.size(), kFrameGridsWidth * kFrameGridSide * 4);
    const size_t lastRow = (kFrameGridSide - 1) * kFrameGridsWidth * 4;
    EXPECT_EQ(packed[lastRow + 0], 1.0f);                          // tone, first texel of the row
    EXPECT_EQ(packed[lastRow + kFrameGridSide * 4], 0.0f);         // motion left empty
    EXPECT_EQ(packed[lastRow + 4 * kFrameGridSide * 4 + 3], 5.0f); // beauty c
    std::vector<float> wrong(16, 0.0f);
    EXPECT_THROW(packFrameGrids({wrong, {}, {}, {}, {}}), std::invalid_argument);
}

} // namespace
