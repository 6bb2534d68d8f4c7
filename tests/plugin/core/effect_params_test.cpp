// The compiled effects declare exactly the parameters of the filter's table, in order and by type.
#include "core/render/effect/effect_params.h"
#include "effect_runner.h"

#include <gtest/gtest.h>
#include <obs.h>

#include <string>

namespace {

using orvane::EffectParam;
using orvane::EffectParamType;
using orvane::test::EffectRunner;

// Translates the table's type into the libobs constant that the compiled effect reports. The
// switch has no default, so compiler switch warnings can catch a new enumerator without a case; at
// run time it would yield GS_SHADER_PARAM_UNKNOWN.
int shaderType(EffectParamType type) {
    switch (type) {
    case EffectParamType::Float:
        return GS_SHADER_PARAM_FLOAT;
    case EffectParamType::Vec2:
        return GS_SHADER_PARAM_VEC2;
    case EffectParamType::Vec4:
        return GS_SHADER_PARAM_VEC4;
    case EffectParamType::Matrix4:
        return GS_SHADER_PARAM_MATRIX4X4;
    case EffectParamType::Texture:
        return GS_SHADER_PARAM_TEXTURE;
    }
    return GS_SHADER_PARAM_UNKNOWN;
}

void expectSameParams(const std::string& file, std::span<const EffectParam> table) {
    EffectRunner effect(std::string(ORVANE_TEST_DATA_DIR) + "/" + file);
    const auto compiled = effect.params();
    // Must stop here on a mismatch, since the loop indexes compiled by the table's size: with 3
    // table entries and 2 compiled, compiled[2] would be read past the end.
    ASSERT_EQ(compiled.size(), table.size()) << file;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(compiled[i].name, table[i].name) << file << " parameter " << i;
        EXPECT_EQ(compiled[i].type, shaderType(table[i].type)) << file << " parameter " << table[i].name;
    }
}

TEST(EffectParams, MainEffectDeclaresTheTableInOrder) {
    // Pins the table's own length, so adding a parameter to both effect and table still fails
    // until this number is updated.
    EXPECT_EQ(orvane::mainEffectParams().size(), 153u);
    expectSameParams(std::string(orvane::kMainEffectFile), orvane::mainEffectParams());
}

// No count is pinned here, so a parameter added to both sides passes.
TEST(EffectParams, CaptureEffectDeclaresProjectionAndImage) {
    expectSameParams(std::string(orvane::kCaptureEffectFile), orvane::captureEffectParams());
}

} // namespace
