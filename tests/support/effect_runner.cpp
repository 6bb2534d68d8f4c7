/*
 * Draws techniques of an effect with libobs and returns the picture as floats. prepare turns the
 * input picture and the values into textures and a list of bindings, which serve the draws that
 * follow until the next prepare. A draw first renders the pre-passes its technique reads into
 * targets of their own, then the technique itself into the main target. These all go through
 * drawInto, which sets the values and the blend and sRGB state. The result is then copied back row
 * by row, or merely waited for. Drawing before prepare throws.
 */
#include "effect_runner.h"

#include "obs_host.h"

#include "core/render/effect/gs_owners.h"

#include <obs.h>
#include <util/bmem.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace orvane::test {

FloatImage FloatImage::filled(uint32_t w, uint32_t h, std::array<float, 4> value) {
    FloatImage image;
    image.width = w;
    image.height = h;
    // size_t(w) comes first so that the product is computed in size_t rather than in 32 bits.
    image.rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        std::memcpy(image.rgba.data() + i * 4, value.data(), sizeof(float) * 4);
    return image;
}

namespace {

uint8_t toByte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The sRGB transfer curve: a straight line near black, a power above it. Linear 0.002 becomes
// 0.0258, byte 7 after toByte, and linear 0.5 becomes about 0.735, byte 188.
float srgbEncoded(float linear) {
    const float v = std::clamp(linear, 0.0f, 1.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// The image's texels as 8-bit RGBA: each value rounded, or the colour sRGB-encoded first.
std::vector<uint8_t> byteTexels(const FloatImage& image, TexelForm form) {
    std::vector<uint8_t> bytes(image.rgba.size());
    for (size_t i = 0; i < image.rgba.size(); ++i) {
        // The fourth value of each texel is alpha, which sRGB leaves linear, so it is only
        // rounded.
        const bool colour = i % 4 != 3;
        bytes[i] = toByte(form == TexelForm::SrgbBytes && colour ? srgbEncoded(image.rgba[i]) : image.rgba[i]);
    }
    return bytes;
}

gs_texture_t* imageTexture(const FloatImage& image, TexelForm form) {
    // Texture creation reads as many bytes as the dimensions call for from a bare pointer, so the
    // buffer's length has to match them exactly.
    if (image.width == 0 || image.height == 0 || image.depth == 0 ||
        image.rgba.size() != size_t(image.width) * image.height * image.depth * 4)
        throw std::invalid_argument("float image has no pixels or a wrong size");
    // Declared out here because planes points into it until the texture is created; inside the
    // branch below it would be gone by then.
    std::vector<uint8_t> bytes;
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(image.rgba.data())};
    gs_color_format format = GS_RGBA32F;
    if (form != TexelForm::Float) {
        bytes = byteTexels(image, form);
        planes[0] = bytes.data();
        format = GS_RGBA;
    }
    // A depth above 1 makes a volume texture. The caller owns the result: prepare keeps it in
    // image_ or textures_, and releaseTextures destroys it.
    gs_texture_t* texture = image.depth > 1
                                ? gs_voltexture_create(image.width, image.height, image.depth, format, 1, planes, 0)
                                : gs_texture_create(image.width, image.height, format, 1, planes, 0);
    if (!texture)
        throw std::runtime_error("texture could not be created");
    return texture;
}

const char* kindName(gs_shader_param_type type) {
    switch (type) {
    case GS_SHADER_PARAM_FLOAT:
        return "float";
    case GS_SHADER_PARAM_VEC2:
        return "float2";
    case GS_SHADER_PARAM_VEC4:
        return "float4";
    case GS_SHADER_PARAM_TEXTURE:
        return "texture2d";
    default:
        return "other";
    }
}

} // namespace

EffectRunner::EffectRunner(const std::string& effectPath) {
    ObsHost::instance();
    orvane::gs::GraphicsContext graphics;
    char* errors = nullptr;
    effect_ = gs_effect_create_from_file(effectPath.c_str(), &errors);
    // The message is copied before bfree releases the string libobs allocated. errors stays null
    // when nothing was reported.
    std::string text = errors ? errors : "";
    bfree(errors);
    if (!effect_)
        throw std::runtime_error("effect " + effectPath + " failed to compile: " + text);
    // Set only for an effect loaded here, so the destructor leaves a borrowed one to its owner.
    owned_ = true;
}

// The effect isn't copied, so it has to outlive every use of this runner.
EffectRunner::EffectRunner(gs_effect* borrowed) : effect_(borrowed) {
    ObsHost::instance();
    if (!effect_)
        throw std::invalid_argument("no effect");
}

EffectRunner::~EffectRunner() {
    orvane::gs::GraphicsContext graphics;
    releaseTextures();
    // The libobs destroy calls accept null, so targets that no draw ever created need no check.
    gs_texrender_destroy(target_);
    gs_texrender_destroy(prepass_);
    for (RuledPrepass& ruled : ruled_)
        gs_texrender_destroy(ruled.target);
    gs_texture_destroy(corner_);
    gs_stagesurface_destroy(cornerStage_);
    if (owned_)
        gs_effect_destroy(effect_);
}

void EffectRunner::releaseTextures() {
    gs_texture_destroy(image_);
    // A null image_ is how the draw methods tell that nothing is prepared. The bindings still
    // point at the destroyed textures at this moment, which is why prepare clears them straight
    // after this call.
    image_ = nullptr;
    for (gs_texture_t* texture : textures_)
        gs_texture_destroy(texture);
    textures_.clear();
}

// Reads one texel of the target back: the renderer has to finish the whole draw first, while the
// read itself costs next to nothing (for timing draws).
void EffectRunner::waitForTarget() {
    // Both one-texel surfaces are created at the first wait and kept for later ones.
    if (!corner_)
        corner_ = gs_texture_create(1, 1, GS_RGBA32F, 1, nullptr, 0);
    if (!cornerStage_)
        cornerStage_ = gs_stagesurface_create(1, 1, GS_RGBA32F);
    // A staging copy needs source and destination of the same size, so the corner texel goes
    // through a 1 by 1 texture first.
    gs_copy_texture_region(corner_, 0, 0, gs_texrender_get_texture(target_), 0, 0, 1, 1);
    gs_stage_texture(cornerStage_, corner_);
    uint8_t* data = nullptr;
    uint32_t linesize = 0;
    if (!gs_stagesurface_map(cornerStage_, &data, &linesize))
        throw std::runtime_error("float target could not be read back");
    gs_stagesurface_unmap(cornerStage_);
}

TexelForm EffectRunner::formOf(const std::string& param) const {
    const auto found = forms_.find(param);
    // A parameter with no form on record is uploaded as floats.
    return found == forms_.end() ? TexelForm::Float : found->second;
}

std::vector<EffectParamInfo> EffectRunner::params() const {
    orvane::gs::GraphicsContext graphics;
    std::vector<EffectParamInfo> out;
    const size_t count = gs_effect_get_num_params(effect_);
    for (size_t i = 0; i < count; ++i) {
        gs_effect_param_info info{};
        gs_effect_get_param_info(gs_effect_get_param_by_idx(effect_, i), &info);
        out.push_back({info.name, static_cast<int>(info.type)});
    }
    return out;
}

void EffectRunner::prepare(const FloatImage& image, const EffectValues& values) {
    orvane::gs::GraphicsContext graphics;
    releaseTextures();
    bindings_.clear();
    // If the picture is rejected, image_ is still null from releaseTextures, so a later draw
    // throws instead of using stale textures.
    image_ = imageTexture(image, formOf("image"));
    width_ = image.width;
    height_ = image.height;

    const size_t count = gs_effect_get_num_params(effect_);
    for (size_t i = 0; i < count; ++i) {
        gs_eparam_t* param = gs_effect_get_param_by_idx(effect_, i);
        gs_effect_param_info info{};
        gs_effect_get_param_info(param, &info);
        const std::string name = info.name;
        // This parameter takes the picture argument; values isn't consulted for it.
        if (name == "image") {
            bindings_.push_back({param, image_, formOf(name) == TexelForm::SrgbBytes});
            continue;
        }
        auto found = values.find(name);
        if (found == values.end()) {
            // A texture left out of values is bound to a single zero texel, so sampling it reads
            // zero. Other parameters left out get no binding at all.
            if (info.type == GS_SHADER_PARAM_TEXTURE) {
                textures_.push_back(imageTexture(FloatImage::filled(1, 1, {0.0f, 0.0f, 0.0f, 0.0f}), formOf(name)));
                bindings_.push_back({param, textures_.back(), formOf(name) == TexelForm::SrgbBytes});
            }
            continue;
        }
        const EffectValue& value = found->second;
        // Names the type the effect declares, not the one given: two floats for a float4 end in
        // "is a float4". The checks matter because bindValues passes arrays on as raw bytes.
        const std::string mismatch = "parameter " + name + " is a " + kindName(info.type);
        if (const auto* f = std::get_if<float>(&value)) {
            if (info.type != GS_SHADER_PARAM_FLOAT)
                throw std::invalid_argument(mismatch);
            bindings_.push_back({param, *f});
        } else if (const auto* v2 = std::get_if<std::array<float, 2>>(&value)) {
            if (info.type != GS_SHADER_PARAM_VEC2)
                throw std::invalid_argument(mismatch);
            bindings_.push_back({param, *v2});
        } else if (const auto* v4 = std::get_if<std::array<float, 4>>(&value)) {
            if (info.type != GS_SHADER_PARAM_VEC4)
                throw std::invalid_argument(mismatch);
            bindings_.push_back({param, *v4});
        } else {
            if (info.type != GS_SHADER_PARAM_TEXTURE)
                throw std::invalid_argument(mismatch);
            textures_.push_back(imageTexture(std::get<FloatImage>(value), formOf(name)));
            bindings_.push_back({param, textures_.back(), formOf(name) == TexelForm::SrgbBytes});
        }
    }
    // The loop above walks the effect's own parameters and so passes over a misspelt name in
    // values; this one catches it.
    for (const auto& entry : values)
        if (!gs_effect_get_param_by_name(effect_, entry.first.c_str()))
            throw std::invalid_argument("the effect has no parameter " + entry.first);
}

// The renderer forgets every parameter value when a technique ends, so each draw sets them again.
void EffectRunner::bindValues() {
    // Byte counts follow the array lengths, which prepare has matched to the parameter types.
    // Textures marked srgb go through the sRGB setter, so that their encoded bytes are decoded to
    // linear when sampled.
    for (const Binding& b : bindings_) {
        if (const auto* f = std::get_if<float>(&b.value))
            gs_effect_set_float(b.param, *f);
        else if (const auto* v2 = std::get_if<std::array<float, 2>>(&b.value))
            gs_effect_set_val(b.param, v2->data(), sizeof(float) * 2);
        else if (const auto* v4 = std::get_if<std::array<float, 4>>(&b.value))
            gs_effect_set_val(b.param, v4->data(), sizeof(float) * 4);
        else if (b.srgb)
            gs_effect_set_texture_srgb(b.param, std::get<gs_texture*>(b.value));
        else
            gs_effect_set_texture(b.param, std::get<gs_texture*>(b.value));
    }
}

void EffectRunner::addPrepassRule(PrepassRule rule) {
    gs_eparam_t* param = gs_effect_get_param_by_name(effect_, rule.param.c_str());
    if (!param || !rule.targetSize)
        throw std::invalid_argument("no pre-pass can be bound to " + rule.param);
    // The parameter was looked up above, before rule is moved from. The target stays null until a
    // technique that reads this pre-pass is drawn.
    ruled_.push_back(RuledPrepass{std::move(rule), param, nullptr});
}

// Draws each pre-pass whose readers include the technique, in the order the rules were added. The
// results are only returned here and bound by the caller afterwards, so no pre-pass sees another's
// picture. The textures belong to the rules' targets and hold until those are drawn again or
// destroyed.
std::vector<std::pair<gs_effect_param*, gs_texture*>> EffectRunner::drawRuledPrepasses(const std::string& technique) {
    std::vector<std::pair<gs_effect_param*, gs_texture*>> drawn;
    for (RuledPrepass& ruled : ruled_) {
        const std::vector<std::string>& readers = ruled.rule.readers;
        if (std::find(readers.begin(), readers.end(), technique) == readers.end())
            continue;
        if (!image_)
            throw std::logic_error("nothing prepared");
        // The rule derives the target's size from the picture's, and the sprite is stretched to
        // fill it, so a pre-pass can run at another resolution.
        const auto [width, height] = ruled.rule.targetSize(width_, height_);
        if (!ruled.target)
            ruled.target = gs_texrender_create(GS_RGBA32F, GS_ZS_NONE);
        drawInto(ruled.target, width, height, [&](gs_effect* effect, gs_texture* image) {
            while (gs_effect_loop(effect, ruled.rule.technique.c_str()))
                gs_draw_sprite(image, 0, width, height);
        });
        drawn.emplace_back(ruled.param, gs_texrender_get_texture(ruled.target));
    }
    return drawn;
}

FloatImage EffectRunner::drawPrepared(const std::string& technique, bool readBack) {
    orvane::gs::GraphicsContext graphics;
    // Finished before the main target is begun, since each pre-pass begins and ends a target of
    // its own.
    const auto prepasses = drawRuledPrepasses(technique);
    return drawPreparedBy(
        [&](gs_effect* effect, gs_texture* image) {
            // Set inside the callback because drawInto calls bindValues just before it; set any
            // earlier, these textures would be replaced by the prepared bindings.
            for (const auto& [param, texture] : prepasses)
                gs_effect_set_texture(param, texture);
            // gs_effect_loop returns true once per pass of the technique, so the sprite is drawn
            // for each pass.
            while (gs_effect_loop(effect, technique.c_str()))
                gs_draw_sprite(image, 0, width_, height_);
        },
        readBack);
}

FloatImage EffectRunner::drawPreparedAfter(const std::string& prepassTechnique, const std::string& prepassParam,
                                           const std::string& technique, bool readBack) {
    // With no pre-pass named, this is the same as drawPrepared, and prepassParam isn't looked at.
    if (prepassTechnique.empty())
        return drawPrepared(technique, readBack);
    orvane::gs::GraphicsContext graphics;
    gs_eparam_t* param = gs_effect_get_param_by_name(effect_, prepassParam.c_str());
    if (!param)
        throw std::invalid_argument("the effect has no parameter " + prepassParam);
    gs_texture_t* drawn = drawPrepass(prepassTechnique);
    const auto prepasses = drawRuledPrepasses(technique);
    return drawPreparedBy(
        [&](gs_effect* effect, gs_texture* image) {
            for (const auto& [ruledParam, texture] : prepasses)
                gs_effect_set_texture(ruledParam, texture);
            // Comes after the ruled textures, so the explicitly named pre-pass wins if a rule
            // feeds the same parameter.
            gs_effect_set_texture(param, drawn);
            while (gs_effect_loop(effect, technique.c_str()))
                gs_draw_sprite(image, 0, width_, height_);
        },
        readBack);
}

gs_texture* EffectRunner::drawPrepass(const std::string& technique) {
    orvane::gs::GraphicsContext graphics;
    if (!image_)
        throw std::logic_error("nothing prepared");
    // Created here rather than in drawInto, which would choose GS_RGBA32F whatever prepassFormat_
    // says. The format counts only at creation.
    if (!prepass_)
        prepass_ = gs_texrender_create(prepassFormat_, GS_ZS_NONE);
    drawInto(prepass_, [&](gs_effect* effect, gs_texture* image) {
        while (gs_effect_loop(effect, technique.c_str()))
            gs_draw_sprite(image, 0, width_, height_);
    });
    // Still owned by prepass_, and overwritten by the next drawPrepass.
    return gs_texrender_get_texture(prepass_);
}

void EffectRunner::drawInto(gs_texture_render*& target, const std::function<void(gs_effect*, gs_texture*)>& draw) {
    drawInto(target, width_, height_, draw);
}

void EffectRunner::drawInto(gs_texture_render*& target, uint32_t width, uint32_t height,
                            const std::function<void(gs_effect*, gs_texture*)>& draw) {
    // target is a reference to the caller's pointer, so the new target is kept there and reused by
    // the next draw.
    if (!target)
        target = gs_texrender_create(GS_RGBA32F, GS_ZS_NONE);
    if (!orvane::test::beginFlatTarget(target, width, height))
        throw std::runtime_error("float target could not be started");
    bindValues();
    gs_blend_state_push();
    // Without blending the shader's output, alpha included, lands in the target as it is instead
    // of being mixed with what was there.
    gs_enable_blending(false);
    const bool previousSrgb = gs_framebuffer_srgb_enabled();
    // Keeps the device from sRGB-encoding the output on write. The former setting is put back
    // after the draw, because it is shared with other rendering.
    gs_enable_framebuffer_srgb(false);
    draw(effect_, image_);
    gs_enable_framebuffer_srgb(previousSrgb);
    gs_blend_state_pop();
    gs_texrender_end(target);
}

FloatImage EffectRunner::drawPreparedBy(const std::function<void(gs_effect*, gs_texture*)>& draw, bool readBack) {
    orvane::gs::GraphicsContext graphics;
    if (!image_)
        throw std::logic_error("nothing prepared");
    drawInto(target_, draw);

    FloatImage out;
    // For timing: the draw is waited for and an image with nothing read into it is returned.
    if (!readBack) {
        waitForTarget();
        return out;
    }
    out.width = width_;
    out.height = height_;
    out.rgba.assign(size_t(width_) * height_ * 4, 0.0f);
    gs_stagesurf_t* stage = gs_stagesurface_create(width_, height_, GS_RGBA32F);
    gs_stage_texture(stage, gs_texrender_get_texture(target_));
    uint8_t* data = nullptr;
    uint32_t linesize = 0;
    if (!gs_stagesurface_map(stage, &data, &linesize)) {
        // Released by hand before throwing, as nothing else owns the staging surface.
        gs_stagesurface_destroy(stage);
        throw std::runtime_error("float target could not be read back");
    }
    // Mapped rows may be padded, so each is found by linesize and only width * 16 bytes, four
    // floats per texel, are copied. A width of 3 with a linesize of 64 copies 48 bytes and skips
    // 16.
    for (uint32_t y = 0; y < height_; ++y)
        std::memcpy(out.rgba.data() + size_t(y) * width_ * 4, data + size_t(y) * linesize, size_t(width_) * 16);
    gs_stagesurface_unmap(stage);
    gs_stagesurface_destroy(stage);
    return out;
}

} // namespace orvane::test
