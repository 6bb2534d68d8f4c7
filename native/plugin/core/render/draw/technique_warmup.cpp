#include "core/render/draw/technique_warmup.h"

#include "core/render/decisions/grade_technique.h"
#include "core/render/decisions/later_technique.h"
#include "core/render/draw/body_shift_prepass.h"
#include "core/render/draw/sharpen_prepass.h"
#include "core/render/draw/smooth_base_prepass.h"
#include "core/render/effect/effect_params.h"
#include "core/render/effect/gs_owners.h"
#include "core/render/uploads/frame_grids_texture.h"
#include "core/render/uploads/grade_table.h"
#include "core/render/uploads/stage_atlases.h"
#include "studio/settings/luts.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSide = 4; // the warm-up target and its picture

std::vector<std::string_view> listRoadTechniques() {
    std::vector<std::string_view> list;
    const auto add = [&](std::span<const std::string_view> names) {
        list.insert(list.end(), names.begin(), names.end());
    };
    add(gradeTechniques());
    add(faceTechniques());
    add(plainFaceTechniques());
    add(onBaseFaceTechniques());
    list.push_back(kSmoothBaseTechnique);
    add(sharpenSourceTechniques());
    list.push_back(kBodyShiftTechnique);
    add(laterTechniques());
    add(tilesTechniques());
    add(warpRegionTechniques());
    add(drawRegionTechniques());
    list.push_back(kFaceTechnique);
    list.push_back(kMainTechnique);
    return list;
}

// The texture parameters the techniques read, with the texel format and size the road binds to
// each when the technique reads it: the renderer builds its shaders for the formats and for whether
// each side is a power of two, so a warm-up draw with other textures would build other shaders.
struct TextureParam {
    const char* name;
    gs_color_format format;
    uint32_t width;
    uint32_t height;
    uint32_t depth = 1; // more than one: a 3-D texture
};
constexpr uint32_t kFrame = 3; // stands for any frame size (no side a power of two)
const std::array<TextureParam, 12> kTextureParams = {{
    {"image", GS_RGBA, kFrame, kFrame},
    {"studio_lut", GS_RGBA32F, kLutTextureWidth, kLutTextureHeight},
    {"studio_table", GS_RGBA32F, kGradeTableWidth, kGradeTableRows},
    {"studio_cube", GS_RGBA32F, kGradeCubeSide, kGradeCubeSide, kGradeCubeSide},
    {"studio_sharpen", kSharpenTargetFormat, kFrame, kFrame},
    {"body_shift_field", GS_RGBA32F, kFrame, kFrame},
    {"face_tone_map", GS_RGBA32F, face_gpu::kFrameGridsWidth, face_gpu::kFrameGridSide},
    {"face_slim_field", GS_RGBA32F, kWarpAtlasSide, kWarpAtlasSide},
    {"face_mask", GS_RGBA, kFrame, kFrame},
    {"face_reference", GS_RGBA, kFrame, kFrame},
    {"face_regions", GS_RGBA, kFrame, kFrame},
    {"makeup_tex", GS_RGBA, kMakeupAtlasWidth, kMakeupAtlasHeight},
}};

gs_texture_t* zeroTexture(const TextureParam& p) {
    const size_t bytes = size_t{p.width} * p.height * p.depth * (p.format == GS_RGBA ? 4u : 16u);
    const std::vector<uint8_t> zero(bytes);
    const uint8_t* planes[1] = {zero.data()};
    if (p.depth > 1)
        return gs_voltexture_create(p.width, p.height, p.depth, p.format, 1, planes, 0);
    return gs_texture_create(p.width, p.height, p.format, 1, planes, 0);
}

// The bytes a value parameter of this type holds; 0 for textures and anything else not a value.
size_t valueSize(gs_shader_param_type type) {
    switch (type) {
    case GS_SHADER_PARAM_BOOL:
    case GS_SHADER_PARAM_FLOAT:
    case GS_SHADER_PARAM_INT:
        return 4;
    case GS_SHADER_PARAM_VEC2:
    case GS_SHADER_PARAM_INT2:
        return 8;
    case GS_SHADER_PARAM_VEC3:
    case GS_SHADER_PARAM_INT3:
        return 12;
    case GS_SHADER_PARAM_VEC4:
    case GS_SHADER_PARAM_INT4:
        return 16;
    case GS_SHADER_PARAM_MATRIX4X4:
        return 64;
    default:
        return 0;
    }
}

// Gives zero to every value not set and without a default in the file: the renderer logs an error
// for each unset value a draw reads. Ending a technique unsets every value of the effect, so this
// goes before each draw; a frame's upload sets every value it reads.
void zeroUnsetValues(gs_effect_t* effect) {
    static constexpr std::array<uint8_t, 64> zero{};
    for (size_t i = 0, count = gs_effect_get_num_params(effect); i < count; ++i) {
        gs_eparam_t* param = gs_effect_get_param_by_idx(effect, i);
        gs_effect_param_info info{};
        gs_effect_get_param_info(param, &info);
        const size_t size = valueSize(info.type);
        if (size > 0 && gs_effect_get_val_size(param) == 0 && gs_effect_get_default_val_size(param) == 0)
            gs_effect_set_val(param, zero.data(), size);
    }
}

// Techniques drawn so far, per effect (OBS keeps one copy of an effect file while graphics live).
struct Drawn {
    std::mutex mutex;
    gs_effect_t* effect = nullptr;
    std::set<std::string, std::less<>> names;
};
Drawn& drawn() {
    static Drawn d;
    return d;
}

class WarmTargets {
public:
    WarmTargets() = default;

    // One draw of technique into a target of the format the road draws it into.
    void draw(gs_effect_t* effect, std::string_view technique) {
        // The pre-passes draw into float targets (the body shift's always in RGBA32F).
        static_assert(kSharpenTargetFormat == GS_RGBA32F);
        const bool prepass = technique.starts_with("SharpenSource") || technique == kBodyShiftTechnique;
        gs::TexRender& target = prepass ? prepassTarget_ : frameTarget_;
        if (!target)
            target.reset(gs_texrender_create(prepass ? kSharpenTargetFormat : GS_RGBA, GS_ZS_NONE));
        gs_texrender_reset(target.get());
        if (!gs_texrender_begin_with_color_space(target.get(), kSide, kSide, GS_CS_SRGB))
            return;
        gs_ortho(0.0f, float(kSide), 0.0f, float(kSide), -100.0f, 100.0f);
        {
            const gs::BlendStateScope blend;
            if (prepass)
                gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
            else
                gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
            const bool srgb = gs_framebuffer_srgb_enabled();
            gs_enable_framebuffer_srgb(true);
            bind(effect);
            zeroUnsetValues(effect);
            const std::string name(technique);
            while (gs_effect_loop(effect, name.c_str()))
                gs_draw_sprite(nullptr, 0, kSide, kSide);
            gs_enable_framebuffer_srgb(srgb);
        }
        gs_texrender_end(target.get());
    }

    // Leaves no texture of ours bound in the shared effect.
    void unbind(gs_effect_t* effect) {
        for (const TextureParam& p : kTextureParams)
            if (gs_eparam_t* param = gs_effect_get_param_by_name(effect, p.name))
                gs_effect_set_texture(param, nullptr);
    }

private:
    // The input is bound as the road's filter processing binds it (sRGB), the rest as the upload does.
    void bind(gs_effect_t* effect) {
        for (size_t k = 0; k < kTextureParams.size(); ++k) {
            gs_eparam_t* param = gs_effect_get_param_by_name(effect, kTextureParams[k].name);
            if (!param)
                continue;
            if (!zeros_[k])
                zeros_[k].reset(zeroTexture(kTextureParams[k]));
            if (k == 0)
                gs_effect_set_texture_srgb(param, zeros_[k].get());
            else
                gs_effect_set_texture(param, zeros_[k].get());
        }
    }

    std::array<gs::Texture, kTextureParams.size()> zeros_;
    gs::TexRender frameTarget_;
    gs::TexRender prepassTarget_;
};

} // namespace

std::span<const std::string_view> roadTechniques() {
    static const std::vector<std::string_view> list = listRoadTechniques();
    return list;
}

std::vector<std::string_view> techniquesOneSwitchAway(const UniformParams& params) {
    std::vector<std::string_view> list;
    const auto add = [&](std::string_view name) {
        if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    };
    const GradeStages now = gradeStages(params);
    std::vector<GradeStages> near{now};
    for (bool GradeStages::*stage :
         {&GradeStages::shifts, &GradeStages::sharpen, &GradeStages::basic, &GradeStages::luminance}) {
        GradeStages other = now;
        other.*stage = !(now.*stage);
        other.unchanged = false;
        near.push_back(other);
    }
    for (const GradeStages& stages : near) {
        add(gradeTechnique(stages));
        add(faceBeautyTechnique(faceTechnique(gradeTechnique(stages)), false));
        add(onBaseFaceTechnique(faceBeautyTechnique(faceTechnique(gradeTechnique(stages)), false)));
        add(faceTechnique(gradeTechnique(stages)));
        add(sharpenSourceTechnique(stages));
    }
    add(kSmoothBaseTechnique);
    return list;
}

std::vector<std::string_view> techniquesByReach(const UniformParams& params) {
    std::vector<std::string_view> list = techniquesOneSwitchAway(params);
    for (std::string_view name : roadTechniques())
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    return list;
}

WarmupOutcome warmTechniques(gs_effect_t* effect, std::span<const std::string_view> techniques,
                             std::chrono::milliseconds budget) {
    WarmupOutcome outcome;
    if (!effect)
        return outcome;
    const auto start = Clock::now();
    Drawn& done = drawn();
    const std::lock_guard lock(done.mutex);
    if (done.effect != effect) {
        done.effect = effect;
        done.names.clear();
    }
    WarmTargets targets;
    for (std::string_view technique : techniques) {
        if (done.names.contains(technique))
            continue;
        if (Clock::now() - start >= budget) {
            ++outcome.remaining;
            continue;
        }
        if (gs_effect_get_technique(effect, std::string(technique).c_str()))
            targets.draw(effect, technique);
        done.names.emplace(technique);
        ++outcome.built;
    }
    targets.unbind(effect);
    outcome.spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return outcome;
}

} // namespace orvane
