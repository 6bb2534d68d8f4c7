// OBS binds at most GS_MAX_TEXTURES textures to one shader; a pass that reads more overruns the
// renderer's texture table. Every stage added to the main effect must keep each technique's pixel
// shader within it: the textures counted are those read by the shader's function and every function
// it calls.
#include "core/render/draw/body_shift_prepass.h"
#include "core/render/effect/effect_params.h"

#include <graphics/graphics.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string mainEffectSource() {
    std::ifstream file(std::string(ORVANE_TEST_DATA_DIR) + "/" + std::string(orvane::kMainEffectFile));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each function of the effect by name, with its body (from its opening brace to the matching one).
std::map<std::string, std::string> functionBodies(const std::string& source) {
    std::map<std::string, std::string> bodies;
    const std::regex head(
        R"((?:^|\n)\s*(?:float[234]?|float4x4|VertData|MakeupPicked|bool|int|void)\s+(\w+)\s*\([^)]*\)[^{;]*\{)");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), head); it != std::sregex_iterator(); ++it) {
        size_t position = static_cast<size_t>(it->position(0) + it->length(0));
        int depth = 1;
        const size_t start = position;
        while (position < source.size() && depth > 0) {
            depth += source[position] == '{' ? 1 : source[position] == '}' ? -1 : 0;
            ++position;
        }
        bodies[(*it)[1]] = source.substr(start, position - start);
    }
    return bodies;
}

struct FunctionUse {
    std::set<std::string> textures; // texture parameters it reads itself
    std::set<std::string> calls;    // functions of the effect it calls
};

std::map<std::string, FunctionUse> functionUses(const std::map<std::string, std::string>& bodies) {
    std::set<std::string> textureNames;
    for (const auto& param : orvane::mainEffectParams())
        if (param.type == orvane::EffectParamType::Texture)
            textureNames.insert(std::string(param.name));
    const std::regex read(R"(\b(\w+)\s*\.\s*(?:Sample|SampleLevel|Load)\s*\()");
    const std::regex call(R"(\b(\w+)\s*\()");
    std::map<std::string, FunctionUse> uses;
    for (const auto& [name, body] : bodies) {
        FunctionUse& use = uses[name];
        for (auto it = std::sregex_iterator(body.begin(), body.end(), read); it != std::sregex_iterator(); ++it)
            if (textureNames.count((*it)[1]))
                use.textures.insert((*it)[1]);
        for (auto it = std::sregex_iterator(body.begin(), body.end(), call); it != std::sregex_iterator(); ++it)
            if (bodies.count((*it)[1]))
                use.calls.insert((*it)[1]);
    }
    return uses;
}

// The texture parameters read by a function and every function it calls.
std::set<std::string> texturesRead(const std::string& function, const std::map<std::string, FunctionUse>& uses) {
    std::set<std::string> read;
    std::set<std::string> seen;
    std::vector<std::string> pending{function};
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (!seen.insert(name).second)
            continue;
        const FunctionUse& use = uses.at(name);
        read.insert(use.textures.begin(), use.textures.end());
        pending.insert(pending.end(), use.calls.begin(), use.calls.end());
    }
    return read;
}

TEST(EffectFile, EveryTechniqueReadsNoMoreTexturesThanObsBinds) {
    const std::string source = mainEffectSource();
    ASSERT_FALSE(source.empty()) << "main effect file missing";
    const auto bodies = functionBodies(source);
    const auto uses = functionUses(bodies);
    // Each technique from its name to the end of its last pass; every pass's pixel shader is checked.
    const std::regex technique(R"(technique\s+(\w+)\s*\{((?:\s*pass\s*\{[^}]*\})+)\s*\})");
    const std::regex pixelShader(R"(pixel_shader\s*=\s*(\w+))");
    size_t techniques = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), technique); it != std::sregex_iterator(); ++it) {
        ++techniques;
        const std::string passes = (*it)[2];
        size_t shaders = 0;
        for (auto pass = std::sregex_iterator(passes.begin(), passes.end(), pixelShader);
             pass != std::sregex_iterator(); ++pass) {
            ++shaders;
            const std::string shader = (*pass)[1];
            ASSERT_TRUE(bodies.count(shader)) << shader;
            const std::set<std::string> read = texturesRead(shader, uses);
            std::string names;
            for (const std::string& name : read)
                names += name + " ";
            EXPECT_LE(read.size(), static_cast<size_t>(GS_MAX_TEXTURES)) << (*it)[1] << " " << shader << ": " << names;
            // The body shift pre-pass works its parts out from the body values alone.
            if ((*it)[1].str() != orvane::kBodyShiftTechnique) {
                EXPECT_TRUE(read.count("image")) << (*it)[1] << " " << shader;
            }
        }
        EXPECT_GE(shaders, 1u) << (*it)[1];
    }
    // "Draw", "DrawFace", the sixteen Grade techniques and "Copy", the face twin of each of the
    // last seventeen, and the twenty Later techniques.
    EXPECT_GE(techniques, 56u);
}

} // namespace
