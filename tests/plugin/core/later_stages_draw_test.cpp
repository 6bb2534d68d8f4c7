// The effect's later stages drawn by the real OBS renderer match the CPU reference: the single-person
// body warp, the multi-person field, face slimming and shaping, shape colour and makeup, each on
// its own, in pairs and all at once, with their inputs packed in the shared textures the filter
// uploads; by the whole pixel road and by the technique the filter picks for the stages that are on.
#include "core/render/decisions/later_technique.h"
#include "core/render/draw/body_shift_prepass.h"
#include "effect_reference/colour_difference.h"
#include "effect_reference/pixel_road.h"
#include "effect_runner.h"
#include "effect_scenes.h"
#include "effect_values_upload.h"
#include "obs_host.h"
#include "stage_scenes.h"

#include <gtest/gtest.h>
#include <util/base.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>

namespace {

using orvane::effect::MainEffectValues;
using orvane::effect::Texture;
using orvane::test::EffectRunner;
using orvane::test::FloatImage;
using orvane::test::ObsHost;

// Linear premultiplied output; as the grade's draw tests, far below one 8-bit step. Warped pictures
// move the sampling point by a few millionths of a pixel between the two, on a picture whose
// finest detail changes by a few hundredths a pixel.
constexpr float kTolerance = 0.0004f;

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;

struct Case {
    const char* name;
    std::function<void(MainEffectValues&)> set;
    float leastChange = 0.02f;  // the stage must visibly change the picture
    bool gradeFromCase = false; // the case turns the grade on itself
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

float largestChange(const Texture& a, const Texture& b) {
    float largest = 0.0f;
    for (size_t i = 0; i < a.texels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(a.texels[i][c] - b.texels[i][c]));
    return largest;
}

class StagesRunner : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runner_ = std::make_unique<EffectRunner>(std::string(ORVANE_TEST_DATA_DIR) + "/orvane.effect");
        runner_->addPrepassRule(orvane::test::bodyShiftPrepassRule());
    }
    static void TearDownTestSuite() { runner_.reset(); }

    static FloatImage drawMain(const Texture& picture, const MainEffectValues& values,
                               const std::string& technique = "Draw") {
        ObsHost& host = ObsHost::instance();
        host.clearLog();
        FloatImage drawn =
            runner_->draw(orvane::test::toFloatImage(picture), orvane::test::toEffectValues(values), technique);
        for (const auto& line : host.logLines())
            EXPECT_GT(line.level, LOG_ERROR) << line.text;
        return drawn;
    }

    static inline std::unique_ptr<EffectRunner> runner_;
};

class LaterStagesDraw : public StagesRunner, public ::testing::WithParamInterface<Case> {
protected:
    // The case's stages over neutral values, with every grade stage on or with none.
    static MainEffectValues caseValues(bool grade) {
        MainEffectValues values = orvane::test::neutralValues(kWidth, kHeight);
        if (grade)
            orvane::test::turnOnEveryGradeStage(values);
        GetParam().set(values);
        return values;
    }
};

void expectMatches(const FloatImage& drawn, const Texture& reference) {
    const auto d = orvane::test::compare(drawn, reference);
    EXPECT_LE(d.largest, kTolerance) << "at (" << d.x << ", " << d.y << "), mean " << d.mean << ": drawn "
                                     << drawn.at(d.x, d.y)[0] << " " << drawn.at(d.x, d.y)[1] << " "
                                     << drawn.at(d.x, d.y)[2] << " reference " << reference.at(d.x, d.y).x << " "
                                     << reference.at(d.x, d.y).y << " " << reference.at(d.x, d.y).z;
}

// A technique that reads the body shift pre-pass takes the body warp's smooth terms filtered from a
// field at reduced size, a faster form held to the output tolerance decided for such forms; the
// warp moves alpha with the colour, held to within one 8-bit step. Any other technique draws the
// reference's picture.
void expectMatchesAs(const std::string& technique, const FloatImage& drawn, const Texture& picture,
                     const Texture& reference) {
    const auto readers = orvane::bodyShiftReaders();
    if (std::find(readers.begin(), readers.end(), technique) == readers.end()) {
        expectMatches(drawn, reference);
        return;
    }
    const Texture warped = orvane::test::toTexture(drawn);
    EXPECT_LE(orvane::effect::differenceSpread(warped, reference).percentile999, orvane::effect::kMostPixels);
    const auto decided = orvane::effect::differenceSpread(warped, reference, orvane::effect::exactGreys(picture));
    EXPECT_LE(decided.worst, orvane::effect::kEveryPixel) << "at (" << decided.worstX << ", " << decided.worstY << ")";
    ::testing::Test::RecordProperty("worst_ciede2000", std::to_string(decided.worst));
    float alpha = 0.0f;
    for (size_t i = 0; i < reference.texels.size(); ++i)
        alpha = std::max(alpha, std::abs(warped.texels[i].w - reference.texels[i].w));
    EXPECT_LE(alpha, 1.0f / 255.0f);
}

TEST_P(LaterStagesDraw, MatchesReference) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues values = orvane::test::neutralValues(kWidth, kHeight);
    GetParam().set(values);
    const Texture reference = orvane::effect::drawMainEffect(values, picture);
    expectMatches(drawMain(picture, values), reference);
    const Texture untouched = orvane::effect::drawMainEffect(orvane::test::neutralValues(kWidth, kHeight), picture);
    EXPECT_GE(largestChange(reference, untouched), GetParam().leastChange);
}

// The technique the filter picks for the stages that are on, with only those stages compiled in,
// draws the same picture, with every grade stage on and with none (its Bare twin).
TEST_P(LaterStagesDraw, ChosenTechniqueMatchesReference) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    for (const bool grade : {true, false}) {
        const MainEffectValues values = caseValues(grade);
        const std::string technique = orvane::test::laterTechniqueOf(values, false);
        SCOPED_TRACE(technique);
        ASSERT_EQ(technique.rfind("Later", 0), 0u);
        if (!GetParam().gradeFromCase) {
            EXPECT_EQ(technique.ends_with("Bare"), !grade);
        }
        expectMatchesAs(technique, drawMain(picture, values, technique), picture,
                        orvane::effect::drawMainEffect(values, picture));
    }
}

// The filter's pick for the frame: the technique itself, or its two-pass twin ("...Tiles" for
// makeup without a warp, "...Region" with one) where the pixels its warps and tiles can touch are
// few: the same picture.
TEST_P(LaterStagesDraw, FramePickMatchesReference) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    for (const bool grade : {true, false}) {
        const MainEffectValues values = caseValues(grade);
        const orvane::test::FaceFrame frame = orvane::test::tileFrameOf(values, kWidth, kHeight);
        const std::string chosen = orvane::test::laterTechniqueOf(values, false);
        SCOPED_TRACE(frame.technique);
        if (frame.technique != chosen) {
            EXPECT_TRUE(frame.technique == orvane::tilesTechnique(chosen) ||
                        frame.technique == orvane::warpRegionTechnique(chosen));
            // A twin leaves part of the frame to its first pass alone.
            const auto region = std::get<std::array<float, 4>>(frame.values.at("draw_region"));
            EXPECT_LT((region[2] - region[0]) * (region[3] - region[1]), 0.75f);
        }
        runner_->prepare(orvane::test::toFloatImage(picture), frame.values);
        expectMatchesAs(frame.technique, runner_->drawPrepared(frame.technique), picture,
                        orvane::effect::drawMainEffect(values, picture));
    }
}

// Every two-pass twin draws the technique's picture, over any share of the frame its region takes.
TEST_P(LaterStagesDraw, TwoPassTwinMatchesReference) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    for (const bool grade : {true, false}) {
        const MainEffectValues values = caseValues(grade);
        const auto frame = orvane::test::twoPassFrameOf(values, false, kWidth, kHeight);
        if (!frame) {
            // Only the multi-person field, whose grid spans the frame, has no region (and a body
            // warp whose values give no bound).
            const std::string chosen = orvane::test::laterTechniqueOf(values, false);
            EXPECT_TRUE((orvane::warpRegionTechnique(chosen).empty() && orvane::tilesTechnique(chosen).empty()) ||
                        values.body_multi.x > 0.5f || values.body.amount2.y > 0.0f)
                << chosen;
            continue;
        }
        SCOPED_TRACE(frame->technique);
        runner_->prepare(orvane::test::toFloatImage(picture), frame->values);
        expectMatchesAs(frame->technique, runner_->drawPrepared(frame->technique), picture,
                        orvane::effect::drawMainEffect(values, picture));
    }
}

using orvane::test::bodyAt;
using orvane::test::fullBody;
using orvane::test::turnOnEveryLaterStage;

INSTANTIATE_TEST_SUITE_P(
    Stages, LaterStagesDraw,
    ::testing::Values(
        Case{"BodySlimmingWaistAndShoulders",
             [](MainEffectValues& v) {
                 v.body = bodyAt(kWidth, kHeight);
                 v.body.amount = {1.0f, 1.0f, 0.8f, -0.7f};
                 v.body.amount3 = {0.5f, -0.6f, 0.0f, 0.0f};
             }},
        Case{"BodyWideningIsBounded",
             [](MainEffectValues& v) {
                 v.body = bodyAt(kWidth, kHeight);
                 v.body.amount = {-1.0f, -1.0f, 0.0f, 0.0f};
                 v.body.amount3.z = 0.9f; // the hip as a widening row amount
             }},
        Case{"BodyArmsWithArmKeep",
             [](MainEffectValues& v) {
                 v.body = fullBody(kWidth, kHeight);
                 v.body.hip = {};
                 v.body.bust2.w = 0.0f;
                 v.body.amount2.x = 0.0f;
             }},
        Case{"BodyHipLobesWithHandAndContentEdge",
             [](MainEffectValues& v) {
                 v.body = fullBody(kWidth, kHeight);
                 v.body.arm = {};
                 v.body.amount3.w = 0.0f;
                 v.body.bust2.w = 0.0f;
             }},
        Case{"BodyGuardedBustInTwoSteps",
             [](MainEffectValues& v) {
                 v.body = bodyAt(kWidth, kHeight);
                 const auto full = fullBody(kWidth, kHeight);
                 v.body.bust = full.bust;
                 v.body.bust2 = full.bust2;
                 v.body.bust2.w = 0.45f;
                 v.body.bust3 = full.bust3;
                 v.body.bust4 = full.bust4;
                 v.body.bust5 = full.bust5;
                 v.body.bust6 = full.bust6;
             }},
        Case{"BodyUnguardedBustInOneStep",
             [](MainEffectValues& v) {
                 v.body = bodyAt(kWidth, kHeight);
                 v.body.bust = fullBody(kWidth, kHeight).bust;
                 v.body.bust2 = fullBody(kWidth, kHeight).bust2;
                 v.body.bust2.w = 0.45f;
             }},
        Case{"BodySmallHead",
             [](MainEffectValues& v) {
                 v.body = bodyAt(kWidth, kHeight);
                 v.body.amount2.x = 1.0f;
             }},
        Case{"EveryBodyStage", [](MainEffectValues& v) { v.body = fullBody(kWidth, kHeight); }},
        Case{"MultiPersonField", [](MainEffectValues& v) { orvane::test::setMultiPersonField(v, kWidth, kHeight); }},
        Case{"FaceSlimmingOneFace",
             [](MainEffectValues& v) { orvane::test::setFaceSlimming(v, kWidth, kHeight, 1.0f); }},
        Case{"FaceSlimmingOverlappingFaces",
             [](MainEffectValues& v) { orvane::test::setFaceSlimming(v, kWidth, kHeight, 2.0f); }},
        Case{"FaceShapingRotatedGrid", [](MainEffectValues& v) { orvane::test::setFaceShaping(v, kWidth, kHeight); }},
        // The faces grew by a quarter since their grids were made: each grid's displacement grows too.
        Case{"FaceWarpsOfGrownFaces",
             [](MainEffectValues& v) {
                 orvane::test::setFaceSlimming(v, kWidth, kHeight, 2.0f);
                 orvane::test::setFaceShaping(v, kWidth, kHeight);
                 orvane::test::growFaceWarps(v, 1.25f, {0.45f * kWidth, 0.45f * kHeight});
             }},
        Case{"ShapeColour", [](MainEffectValues& v) { orvane::test::setShapeColour(v, kWidth, kHeight); }},
        Case{"MakeupCreamOnlyWithoutTiles",
             [](MainEffectValues& v) {
                 orvane::test::setMakeup(v, kWidth, kHeight);
                 v.makeup_ctl = {1.0f, 1.0f, 0.0f, 0.0f};
                 v.makeup_eps.z = 0.0f;
             }},
        Case{"MakeupEveryItem", [](MainEffectValues& v) { orvane::test::setMakeup(v, kWidth, kHeight); }},
        Case{"MakeupItemsAtHalfStrength",
             [](MainEffectValues& v) {
                 orvane::test::setMakeup(v, kWidth, kHeight);
                 v.makeup_ctl = {1.0f, 0.0f, 0.0f, 1.0f};
                 v.makeup_eps.w = 0.5f;
             }},
        Case{"EveryLaterStageWithTheGrade",
             [](MainEffectValues& v) {
                 orvane::test::turnOnEveryGradeStage(v);
                 orvane::test::turnOnEveryLaterStage(v, kWidth, kHeight);
             },
             0.02f, true},
        // Pairs of stages, so each combined technique meets every stage it compiles.
        Case{"WarpAndShapeColour",
             [](MainEffectValues& v) {
                 v.body = fullBody(kWidth, kHeight);
                 orvane::test::setFaceShaping(v, kWidth, kHeight);
                 orvane::test::setShapeColour(v, kWidth, kHeight);
             }},
        Case{"WarpAndMakeup",
             [](MainEffectValues& v) {
                 orvane::test::setMultiPersonField(v, kWidth, kHeight);
                 orvane::test::setFaceSlimming(v, kWidth, kHeight, 2.0f);
                 orvane::test::setMakeup(v, kWidth, kHeight);
             }},
        Case{"BodyWarpAndMakeup",
             [](MainEffectValues& v) {
                 v.body = bodyAt(kWidth, kHeight);
                 v.body.amount = {1.0f, 1.0f, 0.8f, -0.7f};
                 orvane::test::setMakeup(v, kWidth, kHeight);
             }},
        Case{"FaceShapingShapeColourAndMakeup",
             [](MainEffectValues& v) {
                 orvane::test::setFaceShaping(v, kWidth, kHeight);
                 orvane::test::setShapeColour(v, kWidth, kHeight);
                 orvane::test::setMakeup(v, kWidth, kHeight);
             }},
        Case{"ShapeColourAndMakeup",
             [](MainEffectValues& v) {
                 orvane::test::setShapeColour(v, kWidth, kHeight);
                 orvane::test::setMakeup(v, kWidth, kHeight);
             }},
        Case{"EveryLaterStage", [](MainEffectValues& v) { turnOnEveryLaterStage(v, kWidth, kHeight); }}),
    caseName);

// A drawn face with later stages: the technique the filter picks (face beauty with the warps, the
// whole road once shape colour or makeup joins them) and its two-pass twin match the reference.
struct FaceCase {
    const char* name;
    std::function<void(MainEffectValues&)> set;
    const char* technique;
};
void PrintTo(const FaceCase& c, std::ostream* os) {
    *os << c.name;
}
std::string faceCaseName(const ::testing::TestParamInfo<FaceCase>& info) {
    return info.param.name;
}

class FaceWithLaterStages : public StagesRunner, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FaceWithLaterStages, ChosenTechniqueMatchesReference) {
    for (const bool grade : {true, false}) {
        orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kHeight);
        MainEffectValues& v = scene.values;
        if (grade)
            orvane::test::turnOnEveryGradeStage(v);
        v.corrections = {0.5f, 0.8f, 0.8f, 0.2f};
        v.style_controls = {1.0f, 0.8f, 0.2f, 0.0f};
        v.beauty_extras = {0.6f, 0.6f, 0.6f, 0.6f};
        GetParam().set(v);
        const std::string technique = orvane::test::laterTechniqueOf(v, true);
        const std::string expected = GetParam().technique;
        EXPECT_EQ(technique, expected == "Draw" || grade ? expected : expected + "Bare");
        const Texture reference = orvane::effect::drawMainEffect(v, scene.picture);
        expectMatchesAs(technique, drawMain(scene.picture, v, technique), scene.picture, reference);
        // Its two-pass twin, over the face's region, the warps' reach, the makeup tiles and the
        // shape-colour masks.
        const auto frame = orvane::test::twoPassFrameOf(v, true, kWidth, kHeight);
        if (!frame) {
            EXPECT_GT(v.body_multi.x, 0.5f) << technique;
            continue;
        }
        SCOPED_TRACE(frame->technique);
        EXPECT_EQ(frame->technique,
                  technique == "Draw" ? orvane::test::drawRegionTechniqueOf(v) : technique + "Region");
        const auto& region = std::get<std::array<float, 4>>(frame->values.at("draw_region"));
        EXPECT_GT(region[2], region[0]);
        runner_->prepare(orvane::test::toFloatImage(scene.picture), frame->values);
        expectMatchesAs(frame->technique, runner_->drawPrepared(frame->technique), scene.picture, reference);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, FaceWithLaterStages,
    ::testing::Values(
        FaceCase{"BodyWarp", [](MainEffectValues& v) { v.body = fullBody(kWidth, kHeight); }, "LaterFaceB"},
        FaceCase{"BodyWarpAndFaceSlimming",
                 [](MainEffectValues& v) {
                     v.body = fullBody(kWidth, kHeight);
                     orvane::test::setFaceSlimming(v, kWidth, kHeight, 1.0f);
                 },
                 "LaterFaceW"},
        FaceCase{"FaceSlimmingAndShaping",
                 [](MainEffectValues& v) {
                     orvane::test::setFaceSlimming(v, kWidth, kHeight, 2.0f);
                     orvane::test::setFaceShaping(v, kWidth, kHeight);
                 },
                 "LaterFaceF"},
        // The face grew by a quarter since it was analysed, its masks and its warp grids alike.
        FaceCase{"GrownFaceSlimmingAndShaping",
                 [](MainEffectValues& v) {
                     v.face_motion = orvane::test::zoomMotion(1.25f);
                     orvane::test::setFaceSlimming(v, kWidth, kHeight, 1.0f);
                     orvane::test::setFaceShaping(v, kWidth, kHeight);
                     orvane::test::growFaceWarps(v, 1.25f, {0.5f * kWidth, 0.42f * kHeight});
                 },
                 "LaterFaceF"},
        FaceCase{"FaceSlimmingWithTheMultiPersonField",
                 [](MainEffectValues& v) {
                     orvane::test::setFaceSlimming(v, kWidth, kHeight, 1.0f);
                     orvane::test::setMultiPersonField(v, kWidth, kHeight);
                 },
                 "LaterFaceW"},
        FaceCase{"Makeup", [](MainEffectValues& v) { orvane::test::setMakeup(v, kWidth, kHeight); }, "Draw"},
        FaceCase{"BodyWarpAndShapeColour",
                 [](MainEffectValues& v) {
                     v.body = fullBody(kWidth, kHeight);
                     orvane::test::setShapeColour(v, kWidth, kHeight);
                 },
                 "Draw"},
        // The whole look: every warp but the multi-person field, with makeup.
        FaceCase{"BodyWarpFaceWarpsAndMakeup",
                 [](MainEffectValues& v) {
                     v.body = fullBody(kWidth, kHeight);
                     orvane::test::setFaceSlimming(v, kWidth, kHeight, 1.0f);
                     orvane::test::setFaceShaping(v, kWidth, kHeight);
                     orvane::test::setMakeup(v, kWidth, kHeight);
                 },
                 "Draw"},
        FaceCase{"ShapeColourAndMakeup",
                 [](MainEffectValues& v) {
                     orvane::test::setShapeColour(v, kWidth, kHeight);
                     orvane::test::setMakeup(v, kWidth, kHeight);
                 },
                 "Draw"},
        FaceCase{"WarpAndShapeColour",
                 [](MainEffectValues& v) {
                     orvane::test::setFaceShaping(v, kWidth, kHeight);
                     orvane::test::setShapeColour(v, kWidth, kHeight);
                 },
                 "Draw"}),
    faceCaseName);

// The whole look (face beauty, face slimming and shaping, makeup and the body warp) on a
// webcam-sized face, the makeup's work outside its tiles off: the filter draws it by the whole
// road's twin that draws the body warp's reach apart, and its picture is the reference's; outside
// the twin's region and the body warp's reach it is the picture without the warps and makeup (the
// grade, and face beauty's plain degray outside the face).
TEST_F(StagesRunner, WholeLookIsDrawnByRegions) {
    constexpr uint32_t kWide = 256;
    constexpr uint32_t kTall = 144;
    for (const bool grade : {true, false}) {
        orvane::test::FaceScene scene = orvane::test::faceScene(kWide, kTall);
        MainEffectValues& v = scene.values;
        if (grade)
            orvane::test::turnOnEveryGradeStage(v);
        v.face_rect = {0.42f, 0.1f, 0.16f, 0.3f};
        v.corrections = {0.5f, 0.8f, 0.8f, 0.2f};
        v.style_controls = {1.0f, 0.8f, 0.2f, 0.0f};
        const MainEffectValues withoutLaterStages = v;
        v.body = bodyAt(kWide, kTall);
        v.body.amount = {1.0f, 1.0f, 0.8f, -0.7f};
        orvane::test::setFaceSlimming(v, kWide, kTall, 1.0f);
        v.face_slim_r[0] = {0.4f * kWide, 0.08f * kTall, 0.6f * kWide, 0.42f * kTall};
        orvane::test::setMakeup(v, kWide, kTall);
        v.makeup_ctl.y = 0.0f;
        v.makeup_ctl.z = 0.0f;
        v.makeup_eps.z = 1.0f;
        v.makeup_r[0] = {0.42f * kWide, 0.1f * kTall, 0.16f * kWide, v.makeup_r[0].w};

        const orvane::test::FaceFrame frame = orvane::test::laterFaceFrameOf(v, kWide, kTall);
        EXPECT_EQ(frame.technique, grade ? "DrawBMRegion" : "DrawBMBareRegion");
        runner_->prepare(orvane::test::toFloatImage(scene.picture), frame.values);
        const FloatImage drawn = runner_->drawPrepared(frame.technique);
        expectMatches(drawn, orvane::effect::drawMainEffect(v, scene.picture));

        const auto rectOf = [&](const char* name) { return std::get<std::array<float, 4>>(frame.values.at(name)); };
        const std::array<float, 4> region = rectOf("draw_region");
        const std::array<float, 4> reach = rectOf("draw_second_region");
        const auto inside = [](const std::array<float, 4>& r, float u, float t) {
            return u >= r[0] && t >= r[1] && u < r[2] && t < r[3];
        };
        const Texture alone = orvane::effect::drawMainEffect(withoutLaterStages, scene.picture);
        float largest = 0.0f;
        uint32_t outside = 0;
        for (uint32_t y = 0; y < kTall; ++y)
            for (uint32_t x = 0; x < kWide; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / kWide;
                const float t = (static_cast<float>(y) + 0.5f) / kTall;
                if (inside(region, u, t) || inside(reach, u, t))
                    continue;
                ++outside;
                for (int c = 0; c < 4; ++c)
                    largest = std::max(largest, std::abs(drawn.at(x, y)[c] - alone.at(x, y)[c]));
            }
        EXPECT_GT(outside, kWide * kTall / 4) << "the region and the reach take most of the frame";
        EXPECT_LE(largest, kTolerance);
    }
}

// The body warp's own technique on a wide frame, where most of each row lies far beyond the body and
// its arms, and on a frame tall enough that each texel of the body shift pre-pass spans two pixels
// each way (the share of the frame a texel spans at 1080 rows and above), so that its smooth terms
// are filtered between texels: the arm-keep rule on, with the arms hanging, with the left arm held
// out sideways (its wrist near the frame's edge) and with the left forearm across the body onto the
// right arm's side (rows where segments of both arms, three in all, hold points on one side): the
// CPU reference's picture, with the grade and without.
TEST_F(StagesRunner, BodyWarpAloneMatchesReference) {
    struct Frame {
        const char* name;
        uint32_t width;
        uint32_t height;
        uint32_t divisor;
    };
    const Frame frames[] = {{"wide frame", 256, kHeight, 1}, {"tall frame", 360, 540, 2}};
    enum class Arm { Down, Out, Across };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        EXPECT_EQ(orvane::bodyShiftDivisor(frame.height), frame.divisor);
        const Texture picture = orvane::test::colourSweep(frame.width, frame.height);
        for (const Arm arm : {Arm::Down, Arm::Out, Arm::Across})
            for (const bool grade : {true, false}) {
                MainEffectValues values = orvane::test::neutralValues(frame.width, frame.height);
                if (grade)
                    orvane::test::turnOnEveryGradeStage(values);
                values.body = fullBody(frame.width, frame.height);
                const float s = values.body.scale.x;
                const float cx = values.body.neck.x;
                const float y = values.body.neck.y;
                if (arm == Arm::Out)
                    values.body.arm_l = {cx + 1.4f * s, y + 0.25f * s, cx + 2.6f * s, y + 0.15f * s};
                if (arm == Arm::Across)
                    values.body.arm_l.z = cx - 0.9f * s;
                const char* pose = arm == Arm::Down ? " arms down" : (arm == Arm::Out ? " arm out" : " arm across");
                const std::string technique = orvane::test::laterTechniqueOf(values, false);
                SCOPED_TRACE(technique + pose);
                EXPECT_EQ(technique, grade ? "LaterB" : "LaterBBare");
                expectMatchesAs(technique, drawMain(picture, values, technique), picture,
                                orvane::effect::drawMainEffect(values, picture));
            }
    }
}

// With every later stage off the warp leaves the coordinates alone and nothing else changes: the
// picture is, bit for bit, the one drawn without any of their inputs, although every shared
// texture holds data.
TEST_F(StagesRunner, StagesOffLeaveTheGradeOnlyPictureBitForBit) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues gradeOnly = orvane::test::neutralValues(kWidth, kHeight);
    orvane::test::turnOnEveryGradeStage(gradeOnly);
    MainEffectValues off = gradeOnly;
    orvane::test::turnOnEveryLaterStage(off, kWidth, kHeight);
    off.body.amount2.y = 0.0f;
    off.body_multi.x = 0.0f;
    off.face_slim.y = 0.0f;
    off.face_shape_on = {};
    off.makeup_ctl = {};
    const FloatImage a = drawMain(picture, gradeOnly);
    const FloatImage b = drawMain(picture, off);
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        differing += a.rgba[i] != b.rgba[i] ? 1u : 0u;
    EXPECT_EQ(differing, 0u);
}

// The pixel road without the later stages draws a face frame, bit for bit, as the whole road does
// while they are off.
TEST_F(StagesRunner, FaceTechniqueDrawsWhatTheWholeRoadDrawsWithTheStagesOff) {
    orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kHeight);
    MainEffectValues& v = scene.values;
    orvane::test::turnOnEveryGradeStage(v);
    v.corrections = {0.5f, 0.8f, 0.8f, 0.2f};
    v.style_controls = {1.0f, 0.8f, 0.2f, 0.0f};
    v.beauty_extras = {0.6f, 0.6f, 0.6f, 0.6f};
    const FloatImage whole = drawMain(scene.picture, v, "Draw");
    const FloatImage face = drawMain(scene.picture, v, "DrawFace");
    ASSERT_EQ(whole.rgba.size(), face.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < whole.rgba.size(); ++i)
        differing += whole.rgba[i] != face.rgba[i] ? 1u : 0u;
    EXPECT_EQ(differing, 0u);
}

} // namespace
