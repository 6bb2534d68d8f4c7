// The grade tables baked for the Grade techniques, and their per-filter cache. (The tables' effect
// on the picture is held to the CPU reference by the draw tests.)
#include "core/render/uploads/grade_table.h"

#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using namespace orvane;

namespace {

const float* texel(const GradeTable& table, uint32_t row, uint32_t i) {
    return table.texels.data() + (size_t{row} * kGradeTableWidth + i) * 4;
}

float x(uint32_t i) {
    return static_cast<float>(i) / static_cast<float>(kGradeTableWidth - 1);
}

} // namespace

TEST(GradeTable, NeutralValuesBakeIdentityLinearTransferAndNoShift) {
    Uniforms u = makeUniforms(defaults(), studioDefaults());
    const auto table = bakeGradeTable(gradeTableInputs(u));
    ASSERT_EQ(table->texels.size(), size_t{kGradeTableWidth} * kGradeTableRows * 4);
    for (uint32_t i : {0u, 1u, 13u, 2048u, 4094u, 4095u}) {
        for (int c = 0; c < 3; ++c) {
            const float linear = x(i) <= 0.04045f ? x(i) / 12.92f : std::pow((x(i) + 0.055f) / 1.055f, 2.4f);
            EXPECT_FLOAT_EQ(texel(*table, 0, i)[c], linear) << i;
            EXPECT_EQ(texel(*table, 1, i)[c], 0.0f) << i;
        }
    }
}

TEST(GradeTable, BandRowBlendsNeighbourShiftsByHue) {
    Values values = defaults();
    values.at("yellow_hue") = 36;       // centre 60 degrees
    values.at("lime_saturation") = -50; // centre 90 degrees
    const auto table = bakeGradeTable(gradeTableInputs(makeUniforms(values, studioDefaults())));
    const auto at = [&](float degrees) {
        return texel(*table, 1, static_cast<uint32_t>(std::lround(degrees / 360.0f * 4095.0f)));
    };
    EXPECT_NEAR(at(60)[0], 0.1f, 1e-4f);
    EXPECT_NEAR(at(60)[1], 0.0f, 1e-4f);
    EXPECT_NEAR(at(90)[1], -0.5f, 1e-4f);
    EXPECT_NEAR(at(75)[0], 0.05f, 1e-3f); // halfway: both by the cubic weight
    EXPECT_NEAR(at(75)[1], -0.25f, 1e-3f);
    EXPECT_EQ(at(200)[0], 0.0f);
}

TEST(GradeTable, CacheBakesOnlyWhenItsInputsChange) {
    GradeTableCache cache;
    Uniforms u = makeUniforms(defaults(), studioDefaults());
    const auto first = cache.get(gradeTableInputs(u));
    EXPECT_EQ(cache.get(gradeTableInputs(u)), first);
    // A change the tables do not depend on (degray, a picked colour's shift) keeps them.
    u.params.set(UniformParams::kCorrections, Param4{0.5f, 0.0f, 0.0f, 0.0f});
    u.params.set(UniformParams::customValues(1), Param4{0.1f, 0.2f, 0.3f, 0.0f});
    EXPECT_EQ(cache.get(gradeTableInputs(u)), first);
    u.params.set(UniformParams::kStudioAdd, Param4{0.1f, 0.0f, 0.0f, 0.0f});
    const auto second = cache.get(gradeTableInputs(u));
    EXPECT_NE(second, first);
    EXPECT_EQ(second->inputs.add, (Param4{0.1f, 0.0f, 0.0f, 0.0f}));
}

namespace {

struct PickedCase {
    const char* what;
    uint32_t row; // 2 hue, 3 saturation, 4 lightness
    size_t slot;
    float x;
    float expected;
};

} // namespace

TEST(GradeTable, PickedColourRowsHoldEachColoursSelectionWeights) {
    GradeTableInputs in;
    // Soft hue window around a quarter turn; picked without hue; a hard hue window; half strength.
    in.pickedTargets = {Param4{0.25f, 0.5f, 0.5f, 0.0f}, Param4{0.9f, 0.5f, 0.5f, 1.0f},
                        Param4{0.5f, 0.5f, 0.5f, 0.0f}, Param4{0.0f, 0.3f, 0.5f, 0.0f}};
    in.pickedMasks = {Param4{0.08f, 0.5f, 0.6f, 0.6f}, Param4{0.08f, 0.5f, 0.6f, 0.6f},
                      Param4{0.1f, 0.0f, 0.6f, 0.6f}, Param4{0.1f, 0.5f, 0.2f, 0.2f}};
    in.pickedStrengths = {1.0f, 1.0f, 1.0f, 0.5f};
    const auto table = bakeGradeTable(in);
    const float soft = 1.0f - 0.5f * 0.5f * (3.0f - 2.0f * 0.5f); // halfway through the soft edge
    const PickedCase cases[] = {
        {"hue at the target", 2, 0, 0.25f, 1.0f},
        {"hue inside the core", 2, 0, 0.27f, 1.0f},
        {"hue halfway through the edge", 2, 0, 0.25f + 0.06f, soft},
        {"hue outside the window", 2, 0, 0.4f, 0.0f},
        {"picked without hue", 2, 1, 0.1f, 1.0f},
        {"hard window inside", 2, 2, 0.59f, 1.0f},
        {"hard window outside", 2, 2, 0.61f, 0.0f},
        {"hue window across red", 2, 3, 1.0f, 1.0f},
        {"hue window across red, below", 2, 3, 0.96f, 1.0f},
        {"saturation at the target", 3, 0, 0.5f, 1.0f},
        {"saturation beyond the tolerance", 3, 3, 0.6f, 0.0f},
        {"lightness times the strength", 4, 3, 0.5f, 0.5f},
        {"lightness beyond the tolerance", 4, 3, 0.8f, 0.0f},
    };
    for (const PickedCase& c : cases) {
        const auto node = static_cast<uint32_t>(std::lround(c.x * 4095.0f));
        EXPECT_NEAR(texel(*table, c.row, node)[c.slot], c.expected, 6e-3f) << c.what;
    }
}

namespace {

const float* cubeTexel(const GradeTable& table, uint32_t i, uint32_t j, uint32_t k) {
    return table.cube.data() + ((size_t{k} * kGradeCubeSide + j) * kGradeCubeSide + i) * 4;
}

float cubeNode(uint32_t i) {
    return static_cast<float>(i) / static_cast<float>(kGradeCubeSide - 1);
}

float linearLight(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

struct CubeCase {
    const char* what;
    float (*curve)(float luma);
};

} // namespace

// Texel (i, j, k) holds the luminance curve of the colour (i, j, k) / 32 in linear light: a raised
// luma moves every channel toward white, a lowered one scales it toward black.
TEST(GradeCube, TexelsHoldTheLuminanceCurveInLinearLight) {
    const CubeCase cases[] = {
        {"identity", [](float y) { return y; }},
        {"raised", [](float y) { return std::min(1.0f, y + 0.2f); }},
        {"lowered", [](float y) { return y * 0.6f; }},
    };
    for (const CubeCase& c : cases) {
        auto luts = std::make_shared<StudioLuts>();
        for (size_t i = 0; i < kLutSize; ++i)
            luts->tables[1][i] = c.curve(static_cast<float>(i) / static_cast<float>(kLutSize - 1));
        GradeTableInputs in;
        in.curves = {0.0f, 1.0f, 0.0f, 0.0f};
        in.luts = luts;
        const auto table = bakeGradeTable(in);
        ASSERT_EQ(table->cube.size(), kGradeCubeTexels * 4);
        for (const std::array<uint32_t, 3>& node : {std::array<uint32_t, 3>{0, 0, 0}, {32, 32, 32}, {16, 16, 16},
                                                     {32, 8, 0}, {3, 20, 31}, {12, 5, 27}}) {
            const float v[3] = {cubeNode(node[0]), cubeNode(node[1]), cubeNode(node[2])};
            const float y = v[0] * 0.2126f + v[1] * 0.7152f + v[2] * 0.0722f;
            // The table is sampled between entries: the curve at y within the table's own step.
            const float curved = c.curve(y);
            for (int channel = 0; channel < 3; ++channel) {
                const float expected = curved > y ? v[channel] + (1.0f - v[channel]) * (curved - y) / (1.0f - y)
                                                  : v[channel] * curved / std::max(y, 0.000001f);
                EXPECT_NEAR(cubeTexel(*table, node[0], node[1], node[2])[channel],
                            linearLight(std::clamp(expected, 0.0f, 1.0f)), 2e-4f)
                    << c.what << " at " << node[0] << " " << node[1] << " " << node[2];
            }
        }
    }
}

// Without the luminance curve the tables finish alone and bake no cube; turning it on bakes one,
// sharpening (drawn from the pre-pass) bakes nothing anew.
TEST(GradeCube, BakedOnlyWithTheLuminanceCurve) {
    GradeTableCache cache;
    Uniforms u = makeUniforms(defaults(), studioDefaults());
    const auto first = cache.get(gradeTableInputs(u));
    EXPECT_TRUE(first->cube.empty());
    u.params.set(UniformParams::kStudioBalance, Param4{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(cache.get(gradeTableInputs(u)), first);
    u.params.set(UniformParams::kStudioCurves, Param4{0.0f, 1.0f, 0.0f, 0.0f});
    const auto curved = cache.get(gradeTableInputs(u));
    EXPECT_NE(curved, first);
    EXPECT_EQ(curved->cube.size(), kGradeCubeTexels * 4);
}
