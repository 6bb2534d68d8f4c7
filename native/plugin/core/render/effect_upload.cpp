/*
 * Sends one frame's values to the main effect through a map from parameter names to handles. The
 * intensity goes first, then the studio lookup texture is made or refreshed; without it the upload
 * stops and reports LutFallback. After that come the face values, the record's own values, and
 * zeros or placeholder textures for the body, shape and makeup parameters, so for a name set twice
 * the later value stands. Textures are kept in UploadTextures and reused between calls.
 */
#include "core/render/effect_upload.h"

#include "core/session/session.h"

#include <graphics/vec2.h>
#include <graphics/vec4.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace orvane {

namespace {

constexpr size_t kFaces = 6;

// numbered("makeup_r") gives makeup_r0 to makeup_r5.
std::array<std::string, kFaces> numbered(const char* prefix) {
    std::array<std::string, kFaces> names;
    for (size_t k = 0; k < kFaces; ++k)
        names[k] = prefix + std::to_string(k);
    return names;
}

// Every fixed name the upload sets, made once so a frame looks parameters up without allocating.
struct Names {
    std::string globalIntensity = "global_intensity";
    std::string studioLut = "studio_lut";
    std::string studioPixelSize = "studio_pixel_size";
    std::string compareSplit = "compare_split";
    std::string faceValid = "face_valid";
    std::string faceRect = "face_rect";
    std::string faceToneA = "face_tone_a";
    std::string faceToneB = "face_tone_b";
    std::string faceMask = "face_mask";
    std::string faceReference = "face_reference";
    std::string faceRegions = "face_regions";
    std::string faceToneMap = "face_tone_map";
    std::string faceMotion = "face_motion";
    std::string lbBeauty = "lb_beauty";
    std::array<std::string, 3> lbBeautyMaps{"lb_beauty_a", "lb_beauty_b", "lb_beauty_c"};
    // The single-person body values in the order the body tracker packs them.
    std::array<std::string, 23> body{"body_neck",  "body_scale",   "body_shoulders", "body_head",  "body_head_axis",
                                     "body_wpos",  "body_wneg",    "body_amount",    "body_amount2", "body_bounds",
                                     "body_amount3", "body_arm",   "body_arm_l",     "body_arm_r", "body_bust",
                                     "body_bust2", "body_bust3",   "body_bust4",     "body_bust5", "body_bust6",
                                     "body_hip",   "body_hip_hand", "body_hip_span"};
    std::string bodyMulti = "body_multi";
    std::string bodyMultiMap = "body_multi_map";
    std::string bodyMultiField = "body_multi_field";
    std::string faceSlim = "face_slim";
    std::array<std::string, kFaces> faceSlimR = numbered("face_slim_r");
    std::string faceSlimField = "face_slim_field";
    std::string faceShapeOn = "face_shape_on";
    std::array<std::string, kFaces> faceShapeR = numbered("face_shape_r");
    std::array<std::string, kFaces> faceShapeA = numbered("face_shape_a");
    std::array<std::string, kFaces> faceShapeM = numbered("face_shape_m");
    std::string faceShapeField = "face_shape_field";
    std::string faceShapeMask = "face_shape_mask";
    std::string makeupCtl = "makeup_ctl";
    std::string makeupSoft = "makeup_soft";
    std::string makeupEps = "makeup_eps";
    std::array<std::string, kFaces> makeupR = numbered("makeup_r");
    std::string makeupTex = "makeup_tex";
    std::string makeupLut = "makeup_lut";
};

const Names& names() {
    static const Names table;
    return table;
}

void setFloat(const EffectParamMap& params, const std::string& name, float value) {
    gs_effect_set_float(effectParam(params, name), value);
}

void setVec4(const EffectParamMap& params, const std::string& name, const Param4& value) {
    vec4 v;
    vec4_set(&v, value.x, value.y, value.z, value.w);
    gs_effect_set_vec4(effectParam(params, name), &v);
}

// Every parameter of a family to (0, 0, 0, 0).
template <size_t N>
void setZeros(const EffectParamMap& params, const std::array<std::string, N>& family) {
    for (const std::string& name : family)
        setVec4(params, name, Param4{});
}

void setTexture(const EffectParamMap& params, const std::string& name, gs_texture_t* texture) {
    gs_effect_set_texture(effectParam(params, name), texture);
}

// A 1 x 1 static texture of one texel, made on first need.
gs_texture_t* placeholder(gs::Texture& slot, gs_color_format format, const void* texel) {
    // A filled slot is returned as it is, whatever format and texel are passed, so each slot must
    // serve one kind of placeholder. The slot keeps ownership of the texture. If creation fails it
    // stays empty, null is returned and the next call tries again.
    if (!slot) {
        const uint8_t* planes[1] = {static_cast<const uint8_t*>(texel)};
        slot.reset(gs_texture_create(1, 1, format, 1, planes, 0));
    }
    return slot.get();
}

gs_texture_t* zeroBytes(gs::Texture& slot) {
    static constexpr std::array<uint8_t, 4> zero{};
    return placeholder(slot, GS_RGBA, zero.data());
}

gs_texture_t* zeroFloats(gs::Texture& slot) {
    // Four floats make the 16 bytes that one GS_RGBA32F texel takes; the four-byte array above
    // would be too short for this format.
    static constexpr std::array<float, 4> zero{};
    return placeholder(slot, GS_RGBA32F, zero.data());
}

// The studio lookup table for these tables: rebuilt only when the tables object changes.
// Null when the texture could not be made.
gs_texture_t* studioLutTexture(UploadTextures& textures, const std::shared_ptr<const StudioLuts>& luts) {
    // Compares the identity of the tables object, not its contents, so equal tables in a new
    // object cause a refill. Holding lutSource also keeps the old object alive, so a new one
    // cannot take over its address and be mistaken for it.
    if (textures.studioLut && textures.lutSource == luts)
        return textures.studioLut.get();
    const std::vector<float> texels = studioLutTexels(*luts);
    const auto* bytes = reinterpret_cast<const uint8_t*>(texels.data());
    if (textures.studioLut) {
        // The row stride is in bytes: a GS_RGBA32F texel is four floats of four bytes, hence 16
        // per texel.
        gs_texture_set_image(textures.studioLut.get(), bytes, kLutTextureWidth * 16u, false);
    } else {
        const uint8_t* planes[1] = {bytes};
        // GS_DYNAMIC is what lets later calls refill this texture in place through
        // gs_texture_set_image().
        textures.studioLut.reset(
            gs_texture_create(kLutTextureWidth, kLutTextureHeight, GS_RGBA32F, 1, planes, GS_DYNAMIC));
    }
    // The source is remembered only when a texture exists, so after a failed creation the next
    // call tries again.
    textures.lutSource = textures.studioLut ? luts : nullptr;
    return textures.studioLut.get();
}

} // namespace

gs_eparam_t* effectParam(const EffectParamMap& params, const std::string& name) {
    const auto it = params.find(name);
    // A null handle is treated like an absent name, so callers never get null back and the error
    // names the parameter.
    if (it == params.end() || !it->second)
        throw std::out_of_range("effect parameter missing: " + name);
    return it->second;
}

void UploadTextures::release() noexcept {
    studioLut.reset();
    // Dropped together with its texture, which also lets go of this holder's share in the tables.
    // Each emptied slot is filled again at its next use.
    lutSource.reset();
    maskPlaceholder.reset();
    floatPlaceholder.reset();
    shapeMaskPlaceholder.reset();
    makeupPlaceholder.reset();
}

// The gs_ calls act on the graphics context current on this thread, so the caller must have
// entered it. A parameter missing from the map throws midway, leaving the earlier ones already
// set.
UploadResult uploadEffectParameters(const EffectParamMap& params, UploadTextures& textures, Session& session,
                                    const UploadFrame& frame) {
    const Names& n = names();
    const Uniforms& uniforms = frame.uniforms;
    constexpr Param4 zero{};

    // Comes before both fallback returns, so on LutFallback this is the one parameter that has
    // been set.
    setFloat(params, n.globalIntensity, uniforms.intensity);

    if (!uniforms.luts)
        return UploadResult::LutFallback;
    gs_texture_t* lut = studioLutTexture(textures, uniforms.luts);
    if (!lut) {
        blog(LOG_WARNING, "[orvane native] V4.4 LUT allocation failed; original picture retained");
        return UploadResult::LutFallback;
    }

    // Face values: no face result is bound, so the face stays off and its textures are placeholders.
    setFloat(params, n.faceValid, 0.0f);
    setVec4(params, n.faceRect, zero);
    setVec4(params, n.faceToneA, zero);
    setVec4(params, n.faceToneB, zero);
    // Both session flags are raised only after the lookup texture is known to exist, since the
    // fallback returns lie above.
    session.faceRectInitialized.store(true);
    session.lutReady.store(true);
    gs_texture_t* mask = zeroBytes(textures.maskPlaceholder);
    setTexture(params, n.faceMask, mask);
    setTexture(params, n.faceReference, mask);
    gs_texture_t* zeroGrid = zeroFloats(textures.floatPlaceholder);
    setTexture(params, n.faceRegions, mask);
    setTexture(params, n.faceToneMap, zeroGrid);
    setTexture(params, n.faceMotion, zeroGrid);

    setTexture(params, n.studioLut, lut);
    vec2 pixel;
    // The size of one pixel as a fraction of the frame: 1920 by 1080 gives about 0.00052 and
    // 0.00093.
    vec2_set(&pixel, 1.0f / static_cast<float>(frame.width), 1.0f / static_cast<float>(frame.height));
    gs_effect_set_vec2(effectParam(params, n.studioPixelSize), &pixel);

    uniforms.params.forEach([&](const std::string& name, const Param4& value) { setVec4(params, name, value); });

    // Per-person beauty maps: no plan is in force.
    setVec4(params, n.lbBeauty, zero);
    for (const std::string& name : n.lbBeautyMaps)
        setTexture(params, name, zeroGrid);

    // Body values: the neutral set (no warp) until a body observation drives them; they replace
    // the user amounts set with the uniforms above.
    setZeros(params, n.body);

    setVec4(params, n.bodyMulti, zero);
    setVec4(params, n.bodyMultiMap, zero);
    setTexture(params, n.bodyMultiField, zeroGrid);

    // Face slimming and shaping: no geometry result.
    setVec4(params, n.faceSlim, zero);
    // The zero face_slim just above replaces the one sent with the record's values, so this block
    // has to come after them.
    setZeros(params, n.faceSlimR);
    setTexture(params, n.faceSlimField, zeroGrid);
    setVec4(params, n.faceShapeOn, zero);
    for (size_t k = 0; k < kFaces; ++k) {
        setVec4(params, n.faceShapeR[k], zero);
        setVec4(params, n.faceShapeA[k], zero);
        setVec4(params, n.faceShapeM[k], zero);
    }
    setTexture(params, n.faceShapeField, zeroGrid);
    setTexture(params, n.faceShapeMask, zeroBytes(textures.shapeMaskPlaceholder));

    // Makeup: no makeup material and no tiles, so every control is zero.
    static constexpr std::array<uint8_t, 4> neutralMakeup{128, 128, 128, 0};
    // Uses its own slot because its texel is mid grey with alpha 0, and placeholder() would return
    // whatever a shared slot already held.
    gs_texture_t* makeup = placeholder(textures.makeupPlaceholder, GS_RGBA, neutralMakeup.data());
    setVec4(params, n.makeupCtl, zero);
    setVec4(params, n.makeupSoft, zero);
    setVec4(params, n.makeupEps, zero);
    setZeros(params, n.makeupR);
    setTexture(params, n.makeupTex, makeup);
    setTexture(params, n.makeupLut, makeup);
    return UploadResult::Uploaded;
}

// A full upload writes 0 to face_valid, so a value set here lasts only when this call comes after
// it.
void uploadFaceValid(const EffectParamMap& params, float valid) { setFloat(params, names().faceValid, valid); }

void uploadCompareSplit(const EffectParamMap& params, float split, uint32_t width) {
    // A width of 0 is taken as 1 to avoid dividing by zero. For a width of 1920, y is 1.5 / 1920,
    // about 0.00078: one and a half pixels as a fraction of the width.
    setVec4(params, names().compareSplit,
            Param4{split, 1.5f / static_cast<float>(width > 0 ? width : 1u), 0.0f, 0.0f});
}

} // namespace orvane
