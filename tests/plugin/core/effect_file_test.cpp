// OBS binds at most GS_MAX_TEXTURES textures to one shader; a pass that reads more overruns the
// renderer's texture table. Every stage added to the main effect must keep within it.
#include "core/render/effect_params.h"

#include <graphics/graphics.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

TEST(EffectFile, MainEffectReadsNoMoreTexturesThanObsBinds) {
    std::ifstream file(std::string(ORVANE_TEST_DATA_DIR) + "/" + std::string(orvane::kMainEffectFile));
    ASSERT_TRUE(file) << "main effect file missing";
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();

    size_t read = 0;
    std::string names;
    for (const auto& param : orvane::mainEffectParams()) {
        if (param.type != orvane::EffectParamType::Texture)
            continue;
        const std::regex use("\\b" + std::string(param.name) + "\\s*\\.\\s*(Sample|SampleLevel|Load)\\s*\\(");
        if (std::regex_search(source, use)) {
            ++read;
            names += std::string(param.name) + " ";
        }
    }
    EXPECT_LE(read, static_cast<size_t>(GS_MAX_TEXTURES)) << names;
    EXPECT_GE(read, 2u) << names; // the input and at least the curve tables
}

} // namespace
