// The main and capture effects drawn by the real OBS renderer match the CPU reference, for a table
// of grade settings on a colour sweep and of beauty settings on a synthetic face.
#include "core/render/draw/sharpen_prepass.h"
#include "effect_reference/colour_difference.h"
#include "effect_reference/colour_helpers.h"
#include "effect_reference/pixel_road.h"
#include "effect_runner.h"
#include "effect_scenes.h"
#include "effect_values_upload.h"
#include "obs_host.h"

#include <gtest/gtest.h>
#include <util/base.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>

namespace {

using orvane::effect::float4;
using orvane::effect::MainEffectValues;
using orvane::effect::Texture;
using orvane::test::EffectRunner;
using orvane::test::FloatImage;
using orvane::test::ObsHost;

// Linear premultiplied output. The renderer here (llvmpipe) lands within a few millionths; the margin
// leaves room for its own pow/exp and filtering precision, far below one 8-bit step (0.0039).
constexpr float kTolerance = 0.0002f;

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;

std::string effectPath(const char* file) {
    return std::string(ORVANE_TEST_DATA_DIR) + "/" + file;
}

struct Case {
    const char* name;
    std::function<void(MainEffectValues&)> set;
    // The setting must visibly change the picture (largest channel change at least this much).
    float leastChange = 0.02f;
};

// Largest change of any channel between two pictures, within x0..x1, y0..y1 (exclusive ends).
float largestChange(const Texture& a, const Texture& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    float largest = 0.0f;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 4; ++c)
                largest = std::max(largest, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
    return largest;
}

float largestChange(const Texture& a, const Texture& b) {
    return largestChange(a, b, 0, 0, a.width, a.height);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EffectDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        main_ = std::make_unique<EffectRunner>(effectPath("orvane.effect"));
        main_->addPrepassRule(orvane::test::bodyShiftPrepassRule());
        main_->addPrepassRule(orvane::test::smoothBasePrepassRule());
        main_->setPrepassFormat(orvane::kSharpenTargetFormat);
    }
    static void TearDownTestSuite() { main_.reset(); }

    // Draws through the renderer; the renderer must not report an error while drawing (binding more
    // textures than OBS has units, for one, shows up here).
    // A technique that sharpens from the pre-pass draws after it (sharpenSource, as the filter does).
    static FloatImage drawMain(const Texture& picture, const orvane::test::EffectValues& values,
                               const std::string& technique, const std::string& sharpenSource = {}) {
        ObsHost& host = ObsHost::instance();
        host.clearLog();
        main_->prepare(orvane::test::toFloatImage(picture), values);
        FloatImage drawn = main_->drawPreparedAfter(sharpenSource, "studio_sharpen", technique);
        for (const auto& line : host.logLines())
            EXPECT_GT(line.level, LOG_ERROR) << line.text;
        return drawn;
    }

    static FloatImage drawMain(const Texture& picture, const MainEffectValues& values,
                               const std::string& technique = "Draw", const std::string& sharpenSource = {}) {
        return drawMain(picture, orvane::test::toEffectValues(values), technique, sharpenSource);
    }

    // Draws through the renderer, compares with the reference and returns the reference picture.
    static Texture expectMatchesReference(const Texture& picture, const MainEffectValues& values,
                                          const std::string& technique = "Draw",
                                          const std::string& sharpenSource = {}) {
        return expectDrawnMatchesReference(drawMain(picture, values, technique, sharpenSource), picture, values);
    }

    static Texture expectDrawnMatchesReference(const FloatImage& drawn, const Texture& picture,
                                               const MainEffectValues& values) {
        Texture reference = orvane::effect::drawMainEffect(values, picture);
        const auto difference = orvane::test::compare(drawn, reference);
        EXPECT_LE(difference.largest, kTolerance)
            << "at (" << difference.x << ", " << difference.y << "), mean " << difference.mean << ": drawn "
            << drawn.at(difference.x, difference.y)[0] << " " << drawn.at(difference.x, difference.y)[1] << " "
            << drawn.at(difference.x, difference.y)[2] << " reference " << reference.at(difference.x, difference.y).x
            << " " << reference.at(difference.x, difference.y).y << " " << reference.at(difference.x, difference.y).z;
        return reference;
    }

    // A Grade technique's picture against the reference: its colour within the grade's output
    // tolerance (its colour cubes interpolate), its alpha as exact as the whole road's.
    static void expectWithinOutputTolerance(const FloatImage& drawn, const Texture& picture,
                                            const Texture& reference) {
        const Texture graded = orvane::test::toTexture(drawn);
        const auto spread = orvane::effect::differenceSpread(graded, reference);
        EXPECT_LE(spread.percentile999, orvane::effect::kMostPixels);
        const auto decided =
            orvane::effect::differenceSpread(graded, reference, orvane::effect::exactGreys(picture));
        EXPECT_LE(decided.worst, orvane::effect::kEveryPixel) << "at (" << decided.worstX << ", " << decided.worstY << ")";
        RecordProperty("worst_ciede2000", std::to_string(decided.worst));
        float alpha = 0.0f;
        for (size_t i = 0; i < reference.texels.size(); ++i)
            alpha = std::max(alpha, std::abs(graded.texels[i].w - reference.texels[i].w));
        EXPECT_LE(alpha, kTolerance);
    }

    // A face road frame against the reference: as exact as the whole road, but for an "OnBase"
    // twin, whose smoothing reads the rings' blend from a half-size base and is held to the output
    // tolerance.
    static void expectFaceFrameMatchesReference(const FloatImage& drawn, const Texture& picture,
                                                const MainEffectValues& values, const std::string& technique) {
        if (!technique.ends_with("OnBase")) {
            expectDrawnMatchesReference(drawn, picture, values);
            return;
        }
        expectWithinOutputTolerance(drawn, picture, orvane::effect::drawMainEffect(values, picture));
    }

    static inline std::unique_ptr<EffectRunner> main_;
};

class GradeDraw : public EffectDraw, public ::testing::WithParamInterface<Case> {};

TEST_P(GradeDraw, MatchesReference) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues values = orvane::test::neutralValues(kWidth, kHeight);
    GetParam().set(values);
    const Texture reference = expectMatchesReference(picture, values);
    EXPECT_GE(largestChange(reference, picture), GetParam().leastChange);
}

// The Grade technique the filter would draw these values with gives the same picture, within the
// output tolerance.
TEST_P(GradeDraw, GradeTechniqueWithinOutputTolerance) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues values = orvane::test::neutralValues(kWidth, kHeight);
    GetParam().set(values);
    const std::string technique = orvane::test::gradeTechniqueOf(values);
    SCOPED_TRACE(technique);
    expectWithinOutputTolerance(drawMain(picture, values, technique, orvane::test::sharpenSourceOf(values)),
                                picture, orvane::effect::drawMainEffect(values, picture));
}

INSTANTIATE_TEST_SUITE_P(Settings, GradeDraw,
                         ::testing::Values(
                             // Nothing on: only the HSL round trip touches the colour.
                             Case{"Neutral", [](MainEffectValues&) {}, 0.0f},
                             Case{"HueBands",
                                  [](MainEffectValues& v) {
                                      v.band_values[0] = {20.0f / 360.0f, 0.4f, -0.2f, 1.0f};
                                      v.band_values[4] = {-30.0f / 360.0f, -0.6f, 0.3f, 1.0f};
                                      v.band_values[6] = {0.1f, 0.5f, 0.0f, 1.0f};
                                      v.band_values[10] = {0.0f, -1.0f, 0.5f, 1.0f};
                                      v.band_values[13] = {0.05f, 0.2f, -0.5f, 0.0f}; // switched off
                                      v.band_values[15] = {-0.05f, 0.8f, 0.1f, 1.0f};
                                  }},
                             Case{"PickedColours",
                                  [](MainEffectValues& v) {
                                      v.custom_target[0] = {0.33f, 0.6f, 0.5f, 0.0f};
                                      v.custom_mask[0] = {0.08f, 0.5f, 0.6f, 0.6f};
                                      v.custom_values[0] = {0.1f, -0.5f, 0.2f, 1.0f};
                                      v.custom_target[1] = {0.7f, 0.5f, 0.4f, 0.0f};
                                      v.custom_mask[1] = {0.05f, 0.0f, 1.0f, 1.0f}; // hard-edged
                                      v.custom_values[1] = {-0.1f, 0.6f, -0.3f, 1.0f};
                                      v.custom_target[2] = {0.0f, 0.0f, 0.5f, 1.0f}; // grey
                                      v.custom_mask[2] = {0.0f, 0.0f, 0.1f, 0.3f};
                                      v.custom_values[2] = {0.0f, 0.0f, 0.4f, 1.0f};
                                  }},
                             Case{"ExtraGradeBasic",
                                  [](MainEffectValues& v) {
                                      v.studio_basic = {0.3f, 0.4f, -0.2f, 0.5f};
                                      v.studio_balance = {0.6f, -0.4f, 0.1f, 0.0f};
                                  }},
                             Case{"SharpnessOnly",
                                  [](MainEffectValues& v) {
                                      v.studio_balance = {0.0f, 0.0f, 0.0f, 1.5f};
                                  }},
                             Case{"MultiplyAddOpacity",
                                  [](MainEffectValues& v) {
                                      v.studio_multiply = {0.9f, 0.7f, 1.0f, 0.5f};
                                      v.studio_add = {0.05f, 0.0f, 0.1f, 0.0f};
                                  }},
                             Case{"Curves",
                                  [](MainEffectValues& v) {
                                      v.studio_lut = orvane::test::curveTables();
                                      v.studio_curves = {1.0f, 1.0f, 1.0f, 0.0f};
                                  }},
                             Case{"HalfIntensity",
                                  [](MainEffectValues& v) {
                                      v.band_values[2] = {0.2f, 0.5f, 0.2f, 1.0f};
                                      v.studio_basic = {0.0f, 0.5f, 0.0f, 0.0f};
                                      v.global_intensity = 0.5f;
                                  }},
                             Case{"CompareSideBySide",
                                  [](MainEffectValues& v) {
                                      v.studio_basic = {0.0f, 0.5f, 0.3f, 0.0f};
                                      v.compare_split = {0.5f, 1.5f / static_cast<float>(kWidth), 0.0f, 0.0f};
                                  }},
                             // Pixel sizes of a 4K source: wider key and sub-texel taps. No
                             // sharpening: the filter sets the pixel size of the frame it draws,
                             // and sharpening's taps (read from the pre-pass) sit on texel centres.
                             Case{"HighResolutionKey",
                                  [](MainEffectValues& v) {
                                      v.studio_pixel_size = {1.0f / 3840.0f, 1.0f / 2160.0f};
                                      v.band_values[5] = {0.1f, 0.5f, 0.1f, 1.0f};
                                      v.band_values[9] = {-0.1f, 0.3f, -0.1f, 1.0f};
                                  }},
                             Case{"DegrayWholeFrame",
                                  [](MainEffectValues& v) {
                                      v.corrections = {1.0f, 0.0f, 0.0f, 0.0f};
                                  }},
                             Case{"EverythingAtOnce",
                                  [](MainEffectValues& v) {
                                      v.band_values[3] = {0.05f, 0.3f, 0.1f, 1.0f};
                                      v.custom_target[3] = {0.55f, 0.5f, 0.5f, 0.0f};
                                      v.custom_mask[3] = {0.1f, 0.7f, 0.8f, 0.8f};
                                      v.custom_values[3] = {0.05f, 0.3f, -0.1f, 1.0f};
                                      v.corrections = {0.5f, 0.0f, 0.0f, 0.0f};
                                      v.studio_basic = {-0.2f, 0.2f, 0.1f, -0.3f};
                                      v.studio_balance = {-0.3f, 0.2f, -0.05f, 0.8f};
                                      v.studio_multiply = {1.0f, 0.95f, 0.9f, 1.0f};
                                      v.studio_add = {0.0f, 0.02f, 0.0f, 0.0f};
                                      v.studio_lut = orvane::test::curveTables();
                                      v.studio_curves = {1.0f, 0.0f, 1.0f, 0.0f};
                                      v.global_intensity = 0.8f;
                                  }},
                             // Every grade stage at once, the luminance curve included.
                             Case{"EveryGradeStage", orvane::test::turnOnEveryGradeStage}),
                         caseName);

// Largest difference of a channel between two pictures as straight non-linear sRGB, the form in
// which the frame is stored (transparent pixels left out).
float largestStraightDifference(const FloatImage& drawn, const Texture& reference) {
    float largest = 0.0f;
    for (uint32_t y = 0; y < drawn.height; ++y)
        for (uint32_t x = 0; x < drawn.width; ++x) {
            const float* a = drawn.at(x, y);
            const float4& b = reference.at(x, y);
            if (a[3] <= 0.000001f || b.w <= 0.000001f)
                continue;
            for (int c = 0; c < 3; ++c) {
                const float difference = std::abs(orvane::effect::srgbToNonlinear(a[c] / a[3]) -
                                                  orvane::effect::srgbToNonlinear(b[c] / b.w));
                largest = std::isnan(difference) ? INFINITY : std::max(largest, difference);
            }
        }
    return largest;
}

// Curves with near-vertical segments: slopes of 16 (master) and 30 (blue) between table entries.
Texture steepCurves() {
    const auto piecewise = [](std::initializer_list<std::pair<float, float>> points, float x) {
        auto previous = *points.begin();
        for (const auto& point : points) {
            if (x <= point.first)
                return point.first == previous.first
                           ? point.second
                           : previous.second + (point.second - previous.second) * (x - previous.first) /
                                                   (point.first - previous.first);
            previous = point;
        }
        return previous.second;
    };
    Texture lut = Texture::filled(1024, 2, {});
    for (uint32_t i = 0; i < 1024; ++i) {
        const float x = static_cast<float>(i) / 1023.0f;
        lut.at(i, 0) = {piecewise({{0.0f, 0.0f}, {0.45f, 0.1f}, {0.5f, 0.9f}, {1.0f, 1.0f}}, x),
                        piecewise({{0.0f, 0.0f}, {0.25f, 0.15f}, {0.75f, 0.85f}, {1.0f, 1.0f}}, x),
                        piecewise({{0.0f, 0.1f}, {1.0f, 0.9f}}, x),
                        piecewise({{0.0f, 0.0f}, {0.3f, 0.6f}, {1.0f, 1.0f}}, x)};
        lut.at(i, 1) = {piecewise({{0.0f, 0.0f}, {0.7f, 0.2f}, {0.72f, 0.8f}, {1.0f, 1.0f}}, x), 0.0f, 0.0f, 0.0f};
    }
    return lut;
}

class DenseGrid : public EffectDraw, public ::testing::WithParamInterface<Case> {};

// The grade tables and colour cubes the Grade techniques read keep what they draw within the output
// tolerance of what the whole pixel road draws, over every colour of the grid, at the settings' ends
// and with near-vertical curves.
TEST_P(DenseGrid, GradeTechniqueWithinOutputTolerance) {
    const Texture picture = orvane::test::colourGrid();
    MainEffectValues values = orvane::test::neutralValues(picture.width, picture.height);
    GetParam().set(values);
    const std::string technique = orvane::test::gradeTechniqueOf(values);
    SCOPED_TRACE(technique);
    const FloatImage drawn = drawMain(picture, values, technique, orvane::test::sharpenSourceOf(values));
    const Texture reference = orvane::effect::drawMainEffect(values, picture);
    const float largest = largestStraightDifference(drawn, reference);
    RecordProperty("largest_difference_in_steps", std::to_string(largest * 255.0f));
    expectWithinOutputTolerance(drawn, picture, reference);
}

INSTANTIATE_TEST_SUITE_P(Settings, DenseGrid,
                         ::testing::Values(Case{"EveryGradeStage", orvane::test::turnOnEveryGradeStage},
                                           Case{"ExtraGradeAtOneEnd",
                                                [](MainEffectValues& v) {
                                                    v.studio_basic = {1.0f, -1.0f, 1.0f, -1.0f};
                                                    v.studio_balance = {1.0f, -1.0f, 0.5f, 0.0f};
                                                }},
                                           Case{"ExtraGradeAtTheOtherEnd",
                                                [](MainEffectValues& v) {
                                                    v.studio_basic = {-1.0f, 1.0f, -1.0f, 1.0f};
                                                    v.studio_balance = {-1.0f, 1.0f, -0.3f, 1.0f};
                                                }},
                                           Case{"SteepCurves",
                                                [](MainEffectValues& v) {
                                                    v.studio_lut = steepCurves();
                                                    v.studio_curves = {1.0f, 1.0f, 1.0f, 0.0f};
                                                    v.studio_multiply = {0.9f, 1.0f, 0.8f, 1.0f};
                                                    v.studio_add = {0.05f, 0.0f, 0.1f, 0.0f};
                                                }},
                                           Case{"SteepCurvesWithoutLuminance",
                                                [](MainEffectValues& v) {
                                                    v.studio_lut = steepCurves();
                                                    v.studio_curves = {1.0f, 0.0f, 1.0f, 0.0f};
                                                    v.studio_basic = {0.4f, 0.0f, 0.0f, 0.0f};
                                                }}),
                         caseName);

class FaceDraw : public EffectDraw, public ::testing::WithParamInterface<Case> {
protected:
    // The close-up face's scene through the face road: a Face technique whose region leaves a good part
    // of the frame to the first pass alone, and the frame drawn as the whole pixel road draws it.
    static void expectFaceRoadDrawsTheFace(orvane::test::FaceScene& scene) {
        const orvane::test::FaceFrame frame = orvane::test::faceFrameOf(scene.values, kWidth, kWidth);
        SCOPED_TRACE(frame.technique);
        ASSERT_EQ(frame.technique.rfind("Face", 0), 0u);
        const auto region = std::get<std::array<float, 4>>(frame.values.at("draw_region"));
        EXPECT_LT((region[2] - region[0]) * (region[3] - region[1]), 0.6f);
        expectFaceFrameMatchesReference(drawMain(scene.picture, frame.values, frame.technique, frame.sharpenSource),
                                        scene.picture, scene.values, frame.technique);
    }
};

TEST_P(FaceDraw, MatchesReference) {
    orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kWidth);
    GetParam().set(scene.values);
    const Texture reference = expectMatchesReference(scene.picture, scene.values);
    EXPECT_GE(largestChange(reference, scene.picture), GetParam().leastChange);
    // Beauty stays on the face and neck: the background beside the face is untouched.
    if (scene.values.corrections.x == 0.0f && scene.values.band_values[1].w == 0.0f) {
        EXPECT_LE(largestChange(reference, scene.picture, 0, 0, kWidth / 6, kWidth), 0.0005f);
    }
}

// The face road draws the frame as the whole pixel road does, its beauty inside the face region only.
TEST_P(FaceDraw, FaceTechniqueMatchesReference) {
    orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kWidth);
    GetParam().set(scene.values);
    expectFaceRoadDrawsTheFace(scene);
}

// A frame whose face beauty has no extras on draws through the Plain twin, which leaves their work
// out: the picture is the whole face technique's.
TEST_P(FaceDraw, PlainTwinDrawsWhatTheWholeFaceTechniqueDraws) {
    orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kWidth);
    GetParam().set(scene.values);
    const orvane::test::FaceFrame frame = orvane::test::faceFrameOf(scene.values, kWidth, kWidth);
    SCOPED_TRACE(frame.technique);
    const bool extras = orvane::test::beautyExtrasOf(scene.values);
    const std::string twin = frame.technique.ends_with("OnBase") ? frame.technique.substr(0, frame.technique.size() - 6)
                                                                 : frame.technique;
    ASSERT_EQ(twin.ends_with("Plain"), !extras);
    if (extras)
        return;
    const std::string whole = twin.substr(0, twin.size() - 5);
    const FloatImage plain = drawMain(scene.picture, frame.values, twin, frame.sharpenSource);
    const FloatImage full = drawMain(scene.picture, frame.values, whole, frame.sharpenSource);
    const orvane::test::PictureDifference d = orvane::test::compare(plain, orvane::test::toTexture(full));
    EXPECT_LE(d.largest, 1.0e-6f) << "at (" << d.x << ", " << d.y << ")";
}

// The face worker lays its mask over the whole frame: the face road still draws beauty only where the
// mask and region map weigh, and the frame as the whole pixel road does.
TEST_P(FaceDraw, WholeFrameMaskDrawsOnlyTheFace) {
    orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kWidth);
    GetParam().set(scene.values);
    orvane::test::maskOverWholeFrame(scene.values, 2 * kWidth);
    expectFaceRoadDrawsTheFace(scene);
}

// Two faces apart in the worker's mask, one near the top left corner and one near the bottom right,
// so that one rectangle holding both would take most of the frame: the face road draws each face's
// region in a pass of its own, and the frame as the whole pixel road does. Faces against the frame's
// edges leave the first pass bands without an area beside them, which must draw nothing.
TEST_P(FaceDraw, TwoFacesApartDrawEachOnItsOwn) {
    struct Placement {
        const char* name;
        std::array<orvane::effect::float4, 2> faces;
    };
    const std::array<Placement, 2> placements{
        Placement{"near the corners",
                  {orvane::effect::float4{0.02f, 0.02f, 0.42f, 0.45f}, orvane::effect::float4{0.56f, 0.53f, 0.42f, 0.45f}}},
        Placement{"against the edges",
                  {orvane::effect::float4{0.0f, 0.0f, 0.42f, 0.45f}, orvane::effect::float4{0.58f, 0.55f, 0.42f, 0.45f}}},
    };
    for (const Placement& placement : placements) {
        SCOPED_TRACE(placement.name);
        orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kWidth);
        GetParam().set(scene.values);
        orvane::test::masksOverWholeFrame(scene.values, 2 * kWidth, placement.faces);
        const orvane::test::FaceFrame frame = orvane::test::faceFrameOf(scene.values, kWidth, kWidth);
        SCOPED_TRACE(frame.technique);
        ASSERT_EQ(frame.technique.rfind("Face", 0), 0u);
        const auto first = std::get<std::array<float, 4>>(frame.values.at("draw_region"));
        const auto second = std::get<std::array<float, 4>>(frame.values.at("draw_second_region"));
        const auto area = [](const std::array<float, 4>& r) { return (r[2] - r[0]) * (r[3] - r[1]); };
        EXPECT_GT(area(first), 0.0f);
        EXPECT_GT(area(second), 0.0f);
        EXPECT_LT(area(first) + area(second), 0.5f);
        const std::array<float, 4> hull{std::min(first[0], second[0]), std::min(first[1], second[1]),
                                        std::max(first[2], second[2]), std::max(first[3], second[3])};
        EXPECT_GT(area(hull), 0.75f);
        expectFaceFrameMatchesReference(drawMain(scene.picture, frame.values, frame.technique, frame.sharpenSource),
                                        scene.picture, scene.values, frame.technique);
    }
}

// Per-person grids: left half cool look from a cell value of 2.4, right half warm, with its own
// de-yellow, evenness and extras.
void perPersonGrids(MainEffectValues& v) {
    v.lb_beauty = {1.0f, 0.0f, 0.0f, 0.0f};
    v.lb_beauty_a = Texture::filled(32, 32, {0.8f, 0.6f, 0.2f, 0.9f});
    v.lb_beauty_b = Texture::filled(32, 32, {0.5f, 0.7f, 0.8f, 0.6f});
    v.lb_beauty_c = Texture::filled(32, 32, {1.0f, 0.3f, 0.0f, 0.0f});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            v.lb_beauty_c.at(x, y) = {2.4f, -0.5f, 0.0f, 0.0f};
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FaceDraw,
    ::testing::Values(Case{"NothingOn", [](MainEffectValues&) {}, 0.0f},
                      Case{"Deyellow",
                           [](MainEffectValues& v) {
                               v.corrections = {0.0f, 1.0f, 0.0f, 0.4f};
                           }},
                      Case{"Evenness",
                           [](MainEffectValues& v) {
                               v.corrections = {0.0f, 0.0f, 0.9f, 0.0f};
                           }},
                      Case{"WarmLook",
                           [](MainEffectValues& v) {
                               v.style_controls = {1.0f, 1.0f, 0.3f, 0.0f};
                           }},
                      Case{"CoolLook",
                           [](MainEffectValues& v) {
                               v.style_controls = {2.0f, 0.8f, -0.5f, 0.0f};
                           }},
                      Case{"PinkLook",
                           [](MainEffectValues& v) {
                               v.style_controls = {3.0f, 1.0f, 0.0f, 0.0f};
                           }},
                      Case{"Shine",
                           [](MainEffectValues& v) {
                               v.beauty_extras = {1.0f, 0.0f, 0.0f, 0.0f};
                           }},
                      Case{"UnderEyeTeethClarity",
                           [](MainEffectValues& v) {
                               v.beauty_extras = {0.0f, 1.0f, 1.0f, 1.0f};
                           }},
                      Case{"EverythingWithGrade",
                           [](MainEffectValues& v) {
                               v.corrections = {0.6f, 0.8f, 0.7f, -0.3f};
                               v.style_controls = {2.0f, 0.7f, 0.2f, 0.0f};
                               v.beauty_extras = {0.6f, 0.5f, 0.7f, 0.4f};
                               v.band_values[1] = {0.02f, 0.2f, 0.05f, 1.0f};
                               v.studio_basic = {0.1f, 0.1f, 0.0f, 0.1f};
                           }},
                      Case{"MovedFaceFadingOut",
                           [](MainEffectValues& v) {
                               v.face_valid = 0.6f;
                               v.face_motion = Texture::filled(
                                   32, 32,
                                   {1.5f / static_cast<float>(kWidth), -1.0f / static_cast<float>(kWidth), 0.0f, 0.0f});
                               v.corrections = {0.0f, 1.0f, 0.8f, 0.2f};
                               v.beauty_extras = {0.5f, 0.5f, 0.5f, 0.5f};
                           }},
                      Case{"PerPersonValues", perPersonGrids},
                      // The per-person grids are read where the moved face was analysed, 3 cells left.
                      Case{"PerPersonValuesMovedFace",
                           [](MainEffectValues& v) {
                               perPersonGrids(v);
                               v.face_motion = Texture::filled(32, 32, {3.0f / 32.0f, 0.0f, 0.0f, 0.0f});
                           }},
                      // A perfectly grey measured skin tone: the skin test's chroma floor is guarded on both sides.
                      Case{"GreySkinTone",
                           [](MainEffectValues& v) {
                               v.face_tone_a.x = 0.3333f;
                               v.face_tone_a.y = 0.3333f;
                               v.face_tone_map = Texture::filled(32, 32, {});
                               v.corrections = {0.0f, 0.8f, 0.9f, 0.0f};
                               v.beauty_extras = {0.5f, 0.5f, 0.0f, 0.0f};
                           }},
                      Case{"HighResolutionFace",
                           [](MainEffectValues& v) {
                               v.studio_pixel_size = {1.0f / 2560.0f, 1.0f / 2560.0f};
                               v.corrections = {0.0f, 0.7f, 0.9f, 0.0f};
                               v.beauty_extras = {0.7f, 0.0f, 0.0f, 0.7f};
                           }}),
    caseName);

// A face that grew by a quarter since its masks: every radius follows the zoom the motion field
// carries, through the whole pixel road and through the face road alike; alone, and beside a
// neighbour of another tone, whose tone the grown face's edge must not take (the tone map is read
// where each point was analysed).
TEST_F(EffectDraw, ZoomedFaceMatchesReference) {
    for (const bool neighbour : {false, true}) {
        SCOPED_TRACE(neighbour ? "beside a neighbour" : "alone");
        orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kWidth);
        scene.values.face_motion = orvane::test::zoomMotion(1.25f);
        scene.values.corrections = {0.0f, 0.6f, 0.9f, 0.0f};
        scene.values.beauty_extras = {0.6f, 0.5f, 0.0f, 0.7f};
        if (neighbour)
            scene.values.face_tone_map =
                orvane::test::toneMapBesideANeighbour(scene.values, {0.95f, 0.42f}, {0.37f, 0.35f, 0.45f, 1.0f});
        const Texture reference = expectMatchesReference(scene.picture, scene.values);
        EXPECT_GE(largestChange(reference, scene.picture), 0.02f);
        const orvane::test::FaceFrame frame = orvane::test::faceFrameOf(scene.values, kWidth, kWidth);
        SCOPED_TRACE(frame.technique);
        ASSERT_EQ(frame.technique.rfind("Face", 0), 0u);
        expectFaceFrameMatchesReference(drawMain(scene.picture, frame.values, frame.technique, frame.sharpenSource),
                                        scene.picture, scene.values, frame.technique);
    }
}

float largestChange(const FloatImage& drawn, const Texture& picture) {
    return largestChange(orvane::test::toTexture(drawn), picture);
}

MainEffectValues strongGrade() {
    MainEffectValues v = orvane::test::neutralValues(kWidth, kHeight);
    v.band_values[0] = {0.1f, 0.5f, 0.2f, 1.0f};
    v.studio_basic = {0.3f, 0.5f, 0.2f, 0.4f};
    v.studio_balance = {0.5f, 0.2f, 0.1f, 1.0f};
    v.corrections = {1.0f, 0.0f, 0.0f, 0.0f};
    return v;
}

TEST_F(EffectDraw, NothingOnReturnsTheInput) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    EXPECT_LE(largestChange(drawMain(picture, orvane::test::neutralValues(kWidth, kHeight)), picture), 0.001f);
}

TEST_F(EffectDraw, ZeroIntensityReturnsTheInputExactly) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues v = strongGrade();
    v.global_intensity = 0.0f;
    EXPECT_LE(largestChange(drawMain(picture, v), picture), 1e-6f);
}

TEST_F(EffectDraw, CompareWholePictureShowsTheInput) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues v = strongGrade();
    v.compare_split = {2.0f, 1.5f / static_cast<float>(kWidth), 0.0f, 0.0f};
    EXPECT_LE(largestChange(drawMain(picture, v), picture), 1e-6f);
}

TEST_F(EffectDraw, CompareSideBySideHasInputDividerAndGrade) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues v = strongGrade();
    v.compare_split = {0.5f, 1.5f / static_cast<float>(kWidth), 0.0f, 0.0f};
    const Texture drawn = orvane::test::toTexture(drawMain(picture, v));
    EXPECT_LE(largestChange(drawn, picture, 0, 0, kWidth / 2, kHeight), 1e-6f);
    for (uint32_t y = 0; y < kHeight; ++y) {
        const float4 divider = drawn.at(kWidth / 2, y);
        EXPECT_EQ(divider.x + divider.y + divider.z + divider.w, 4.0f) << "row " << y;
    }
    EXPECT_GE(largestChange(drawn, picture, kWidth / 2 + 1, 0, kWidth, kHeight), 0.05f);
}

TEST_F(EffectDraw, TransparentStaysTransparentAndOpacityScalesAlpha) {
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    MainEffectValues v = strongGrade();
    v.studio_multiply = {1.0f, 1.0f, 1.0f, 0.5f};
    const Texture drawn = orvane::test::toTexture(drawMain(picture, v));
    const uint32_t transparentX = kWidth * 85 / 100;
    const float4 clear = drawn.at(transparentX, 2);
    ASSERT_EQ(picture.at(transparentX, 2).w, 0.0f);
    EXPECT_EQ(clear.x + clear.y + clear.z + clear.w, 0.0f);
    EXPECT_NEAR(drawn.at(5, kHeight - 3).w, 0.5f, 1e-6f);
    const uint32_t halfX = kWidth * 65 / 100;
    EXPECT_NEAR(drawn.at(halfX, 2).w, 0.25f, 1e-6f);
}

TEST_F(EffectDraw, NoFreshFaceLeavesOnlyWholeFrameDegray) {
    orvane::test::FaceScene scene = orvane::test::faceScene(kWidth, kWidth);
    MainEffectValues beauty = scene.values;
    beauty.face_valid = 0.0f;
    beauty.corrections = {0.7f, 1.0f, 1.0f, 0.5f};
    beauty.style_controls = {1.0f, 1.0f, 0.0f, 0.0f};
    beauty.beauty_extras = {1.0f, 1.0f, 1.0f, 1.0f};
    MainEffectValues degrayOnly = orvane::test::neutralValues(kWidth, kWidth);
    degrayOnly.corrections = {0.7f, 0.0f, 0.0f, 0.0f};
    const Texture withBeauty = orvane::test::toTexture(drawMain(scene.picture, beauty));
    EXPECT_LE(largestChange(withBeauty, orvane::test::toTexture(drawMain(scene.picture, degrayOnly))), 1e-6f);
    EXPECT_GE(largestChange(withBeauty, scene.picture), 0.01f);
}

TEST_F(EffectDraw, CaptureEffectReturnsStraightColour) {
    EffectRunner capture(effectPath("capture.effect"));
    const Texture picture = orvane::test::colourSweep(kWidth, kHeight);
    const FloatImage drawn = capture.draw(orvane::test::toFloatImage(picture), {}, "CaptureInput");
    const auto difference = orvane::test::compare(drawn, orvane::effect::drawCaptureEffect(picture));
    EXPECT_LE(difference.largest, 1e-5f);
}

} // namespace
