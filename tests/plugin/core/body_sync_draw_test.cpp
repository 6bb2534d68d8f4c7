// A body-sync frame, drawn from the road's own copy of the input, goes through the technique chosen
// for the frame: a Grade technique, a two-pass face technique and a Later technique each give, bit
// for bit, what they draw from the filter's input, and the whole road's ("Draw") picture on that
// same path within the output tolerance decided for faster forms (the Grade and face techniques'
// luminance curve comes from the colour cube, the body warp's smooth terms from the body shift
// pre-pass). The sharpening pre-pass the Grade and face techniques read and the body shift pre-pass
// are drawn from that same copy by the filter's own pre-passes.
#include "core/render/decisions/later_technique.h"
#include "core/render/draw/body_shift_prepass.h"
#include "core/render/draw/smooth_base_prepass.h"
#include "core/render/draw/sharpen_prepass.h"
#include "core/render/feeds/body_sync.h"
#include "core/render/uploads/grade_table.h"
#include "effect_reference/colour_difference.h"
#include "effect_runner.h"
#include "effect_scenes.h"
#include "effect_values_upload.h"
#include "stage_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using orvane::effect::MainEffectValues;
using orvane::test::EffectRunner;
using orvane::test::FloatImage;

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;

TEST(BodySyncDraw, DrawsTheChosenTechniqueAsTheFilterInputDoes) {
    EffectRunner runner(std::string(ORVANE_TEST_DATA_DIR) + "/orvane.effect");
    runner.setPrepassFormat(orvane::kSharpenTargetFormat);
    runner.addPrepassRule(orvane::test::bodyShiftPrepassRule());
    runner.addPrepassRule(orvane::test::smoothBasePrepassRule());
    orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kHeight);
    MainEffectValues& v = scene.values;
    orvane::test::turnOnEveryGradeStage(v);
    v.corrections = {0.5f, 0.8f, 0.8f, 0.2f};
    v.style_controls = {1.0f, 0.8f, 0.2f, 0.0f};
    const orvane::test::FaceFrame face = orvane::test::faceFrameOf(v, kWidth, kHeight);
    ASSERT_EQ(face.technique.rfind("Face", 0), 0u);
    MainEffectValues warped = v;
    warped.body = orvane::test::fullBody(kWidth, kHeight);

    struct Case {
        std::string technique;
        orvane::test::EffectValues values;
        std::string sharpenSource;
        const MainEffectValues* record = nullptr;
        bool laterStages = false;
    };
    MainEffectValues gradeOnly = orvane::test::neutralValues(kWidth, kHeight);
    orvane::test::turnOnEveryGradeStage(gradeOnly);
    const Case cases[] = {
        {orvane::test::gradeTechniqueOf(gradeOnly), orvane::test::toEffectValues(gradeOnly),
         orvane::test::sharpenSourceOf(gradeOnly), &gradeOnly},
        {face.technique, face.values, face.sharpenSource, &v},
        {orvane::test::laterTechniqueOf(warped, true), orvane::test::toEffectValues(warped), {}, &warped, true},
    };
    ASSERT_FALSE(cases[0].sharpenSource.empty());
    ASSERT_FALSE(cases[1].sharpenSource.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        orvane::Uniforms uniforms = orvane::test::gradeUniforms(*c.record);
        uniforms.gradeTable = orvane::bakeGradeTable(orvane::gradeTableInputs(uniforms));
        runner.prepare(orvane::test::toFloatImage(scene.picture), c.values);
        orvane::UploadTextures textures;
        const auto synced = [&](const std::string& technique) {
            bool drawn = false;
            FloatImage picture = runner.drawPreparedBy([&](gs_effect_t* effect, gs_texture_t* image) {
                orvane::EffectHandles handles{};
                for (size_t i = 0; i < handles.size(); ++i)
                    handles[i] =
                        gs_effect_get_param_by_name(effect, std::string(orvane::mainEffectParams()[i].name).c_str());
                // The pre-pass forgets the values the runner set: they are set again after it.
                gs_texture_t* sharpened = nullptr;
                gs_texture_t* bodyShift = nullptr;
                if (technique != "Draw") {
                    sharpened = orvane::drawSharpenPrepass(handles, effect, textures, uniforms, c.laterStages,
                                                           {nullptr, image, kWidth, kHeight});
                    EXPECT_EQ(sharpened != nullptr, !c.sharpenSource.empty());
                    bodyShift =
                        orvane::drawBodyShiftPrepass(handles, effect, textures, orvane::test::laterValuesOf(*c.record),
                                                     {nullptr, image, kWidth, kHeight});
                    EXPECT_EQ(bodyShift != nullptr, c.laterStages);
                }
                if (sharpened || bodyShift)
                    runner.bindPreparedValues();
                if (sharpened)
                    gs_effect_set_texture(handles[orvane::mainParam("studio_sharpen")], sharpened);
                if (bodyShift)
                    gs_effect_set_texture(handles[orvane::mainParam("body_shift_field")], bodyShift);
                // An "OnBase" twin draws after the skin smoothing base, which the road draws for the
                // Plain twin it stands in for.
                if (technique.ends_with("OnBase")) {
                    const std::string plain = technique.substr(0, technique.size() - 6);
                    EXPECT_EQ(orvane::drawSmoothBasePrepass(handles, effect, textures, uniforms, plain,
                                                            {nullptr, image, kWidth, kHeight}),
                              technique);
                }
                drawn = orvane::drawBodySyncFrame(effect, image, technique);
            });
            EXPECT_TRUE(drawn) << technique;
            return picture;
        };
        const FloatImage whole = synced("Draw");
        const FloatImage chosen = synced(c.technique);
        const FloatImage direct = runner.drawPreparedAfter(c.sharpenSource, "studio_sharpen", c.technique);
        {
            orvane::gs::GraphicsContext graphics;
            textures.release();
        }
        ASSERT_EQ(whole.rgba.size(), chosen.rgba.size());
        ASSERT_EQ(direct.rgba.size(), chosen.rgba.size());
        size_t differing = 0;
        for (size_t i = 0; i < whole.rgba.size(); ++i)
            differing += direct.rgba[i] != chosen.rgba[i] ? 1u : 0u;
        EXPECT_EQ(differing, 0u);
        // The body warp's technique takes its smooth terms from the body shift pre-pass: like the
        // Grade and Face techniques, a faster form held to the decided output tolerance.
        EXPECT_EQ(c.laterStages, orvane::bodyAloneDraws(orvane::laterStageSet(orvane::test::laterValuesOf(*c.record))));
        const auto graded = orvane::test::toTexture(chosen);
        const auto exact = orvane::test::toTexture(whole);
        EXPECT_LE(orvane::effect::differenceSpread(graded, exact).percentile999, orvane::effect::kMostPixels);
        EXPECT_LE(orvane::effect::differenceSpread(graded, exact, orvane::effect::exactGreys(scene.picture)).worst,
                  orvane::effect::kEveryPixel);
    }
}

} // namespace
