// The grade tables baked for the Grade techniques, and their per-filter cache. (The tables' effect
// on the picture is held to the CPU reference by the draw tests.)
#include "core/render/uploads/grade_table.h"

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
