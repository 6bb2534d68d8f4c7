// The grade tables baked for the Grade techniques, and their per-filter cache. (The tables' effect
// on the picture is held to the CPU reference by the draw tests.)
#include "core/render/grade_table.h"

#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <gtest/gtest.h>

#include <cmath>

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
            // Indexed by the square root; (v - 0.5) + 0.5 keeps float steps of 0.5 only.
            EXPECT_NEAR(texel(*table, 0, i)[c], x(i) * x(i), 6e-8f) << i;
            const float linear = x(i) <= 0.04045f ? x(i) / 12.92f : std::pow((x(i) + 0.055f) / 1.055f, 2.4f);
            EXPECT_FLOAT_EQ(texel(*table, 1, i)[c], linear) << i;
            EXPECT_EQ(texel(*table, 2, i)[c], 0.0f) << i;
        }
    }
}

TEST(GradeTable, BandRowBlendsNeighbourShiftsByHue) {
    Values values = defaults();
    values.at("yellow_hue") = 36;       // centre 60 degrees
    values.at("lime_saturation") = -50; // centre 90 degrees
    const auto table = bakeGradeTable(gradeTableInputs(makeUniforms(values, studioDefaults())));
    const auto at = [&](float degrees) {
        return texel(*table, 2, static_cast<uint32_t>(std::lround(degrees / 360.0f * 4095.0f)));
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
    // A change the tables do not depend on (a picked colour's shifts) keeps them.
    u.params.set(UniformParams::customValues(1), Param4{0.1f, 0.2f, 0.3f, 1.0f});
    EXPECT_EQ(cache.get(gradeTableInputs(u)), first);
    u.params.set(UniformParams::customMask(1), Param4{0.1f, 0.2f, 0.3f, 0.4f});
    const auto masked = cache.get(gradeTableInputs(u));
    EXPECT_NE(masked, first);
    EXPECT_EQ(masked->inputs.customMasks[0], (Param4{0.1f, 0.2f, 0.3f, 0.4f}));
    const auto withMask = masked;
    u.params.set(UniformParams::kStudioAdd, Param4{0.1f, 0.0f, 0.0f, 0.0f});
    const auto second = cache.get(gradeTableInputs(u));
    EXPECT_NE(second, withMask);
    EXPECT_EQ(second->inputs.add, (Param4{0.1f, 0.0f, 0.0f, 0.0f}));
}

// Rows 3 to 5 hold each picked-colour slot's hue, saturation and lightness weights in its channel:
// a soft hue range falls from 1 at its core to 0 at its half-width across the wrap at red, a grey
// target takes every hue, and the tolerance weights fall to 0 at the tolerance.
TEST(GradeTable, CustomRowsHoldEachSlotsSelectionWeights) {
    Uniforms u = makeUniforms(defaults(), studioDefaults());
    u.params.set(UniformParams::customTarget(1), Param4{0.98f, 0.5f, 0.4f, 0.0f}); // near red, soft
    u.params.set(UniformParams::customMask(1), Param4{0.05f, 0.5f, 0.2f, 0.3f});
    u.params.set(UniformParams::customTarget(2), Param4{0.5f, 0.0f, 0.5f, 1.0f}); // grey target
    u.params.set(UniformParams::customMask(2), Param4{0.05f, 0.0f, 0.1f, 0.1f});
    u.params.set(UniformParams::customTarget(3), Param4{0.25f, 0.5f, 0.5f, 0.0f}); // no softness
    u.params.set(UniformParams::customMask(3), Param4{0.1f, 0.0f, 0.5f, 0.5f});
    const auto table = bakeGradeTable(gradeTableInputs(u));
    const auto at = [&](uint32_t row, float v) {
        return texel(*table, row, static_cast<uint32_t>(std::lround(v * 4095.0f)));
    };
    struct HueCase {
        float hue;
        float first;
        float third;
    };
    for (const HueCase& c : {HueCase{0.98f, 1.0f, 0.0f}, HueCase{0.99f, 1.0f, 0.0f}, HueCase{0.005f, 1.0f, 0.0f},
                             HueCase{0.03f, 0.0f, 0.0f}, HueCase{0.92f, 0.0f, 0.0f}, HueCase{0.25f, 0.0f, 1.0f},
                             HueCase{0.34f, 0.0f, 1.0f}, HueCase{0.36f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.hue);
        EXPECT_NEAR(at(3, c.hue)[0], c.first, 1e-3f);
        EXPECT_EQ(at(3, c.hue)[1], 1.0f);
        EXPECT_EQ(at(3, c.hue)[2], c.third);
    }
    // Between core (0.025 from the target) and half-width (0.05) the weight falls by the cubic.
    EXPECT_NEAR(at(3, 0.98f + 0.0375f - 1.0f)[0], 0.5f, 2e-2f);
    EXPECT_NEAR(at(4, 0.5f)[0], 1.0f, 1e-5f);
    EXPECT_NEAR(at(4, 0.6f)[0], 0.5f, 2e-2f);
    EXPECT_EQ(at(4, 0.75f)[0], 0.0f);
    EXPECT_NEAR(at(5, 0.4f)[0], 1.0f, 1e-5f);
    EXPECT_EQ(at(5, 0.75f)[0], 0.0f);
    EXPECT_NEAR(at(5, 0.5f)[1], 1.0f, 1e-5f);
    EXPECT_EQ(at(5, 0.65f)[1], 0.0f);
}
