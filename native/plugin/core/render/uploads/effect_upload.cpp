#include "core/render/uploads/effect_upload.h"

#include "core/render/decisions/grade_technique.h"
#include "core/render/decisions/later_technique.h"
#include "core/render/effect/later_stages.h"
#include "core/render/uploads/grade_table.h"
#include "core/session/session.h"

#include <graphics/vec2.h>
#include <graphics/vec4.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {

namespace {

static_assert(mainParam("lb_beauty_a") + 2 == mainParam("lb_beauty_c"));

void setFloat(const EffectHandles& handles, size_t position, float value) {
    gs_effect_set_float(effectParam(handles, position), value);
}

void setVec4(const EffectHandles& handles, size_t position, const Param4& value) {
    vec4 v;
    vec4_set(&v, value.x, value.y, value.z, value.w);
    gs_effect_set_vec4(effectParam(handles, position), &v);
}

void setTexture(const EffectHandles& handles, size_t position, gs_texture_t* texture) {
    gs_effect_set_texture(effectParam(handles, position), texture);
}

// A 1 x 1 static texture of one texel, made on first need.
gs_texture_t* placeholder(gs::Texture& slot, gs_color_format format, const void* texel) {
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
    static constexpr std::array<float, 4> zero{};
    return placeholder(slot, GS_RGBA32F, zero.data());
}

// A static RGBA32F texture of these texels. A changed table gets a new texture rather than a write
// into one the renderer may still be reading for an earlier frame, which would make it wait.
gs_texture_t* replaceFloatTexture(gs::Texture& slot, uint32_t width, uint32_t height,
                                  const std::vector<float>& texels) {
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(texels.data())};
    slot.reset(gs_texture_create(width, height, GS_RGBA32F, 1, planes, 0));
    return slot.get();
}

// The studio lookup table for these tables: made anew only when the tables object changes.
// Null when the texture could not be made.
gs_texture_t* studioLutTexture(UploadTextures& textures, const std::shared_ptr<const StudioLuts>& luts) {
    if (textures.studioLut && textures.lutSource == luts)
        return textures.studioLut.get();
    replaceFloatTexture(textures.studioLut, kLutTextureWidth, kLutTextureHeight, studioLutTexels(*luts));
    textures.lutSource = textures.studioLut ? luts : nullptr;
    return textures.studioLut.get();
}

} // namespace

gs_texture_t* gradeTableTexture(UploadTextures& textures, const std::shared_ptr<const GradeTable>& table) {
    if (!table)
        return nullptr;
    if (textures.gradeTable && textures.gradeTableSource == table)
        return textures.gradeTable.get();
    replaceFloatTexture(textures.gradeTable, kGradeTableWidth, kGradeTableRows, table->texels);
    textures.gradeTableSource = textures.gradeTable ? table : nullptr;
    return textures.gradeTable.get();
}

gs_texture_t* gradeCubeTexture(UploadTextures& textures, const std::shared_ptr<const GradeTable>& table) {
    if (!table || table->cube.size() != kGradeCubeTexels * 4)
        return nullptr;
    if (textures.gradeCube && textures.gradeCubeSource == table)
        return textures.gradeCube.get();
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(table->cube.data())};
    textures.gradeCube.reset(
        gs_voltexture_create(kGradeCubeSide, kGradeCubeSide, kGradeCubeSide, GS_RGBA32F, 1, planes, 0));
    textures.gradeCubeSource = textures.gradeCube ? table : nullptr;
    return textures.gradeCube.get();
}

void UploadTextures::release() noexcept {
    studioLut.reset();
    lutSource.reset();
    gradeTable.reset();
    gradeTableSource.reset();
    gradeCube.reset();
    gradeCubeSource.reset();
    maskPlaceholder.reset();
    floatPlaceholder.reset();
    makeupPlaceholder.reset();
    warpAtlas.reset();
    makeupAtlas.reset();
    stageSource.reset();
    sharpenTarget.reset();
    bodyShiftTarget.reset();
    smoothBaseTarget.reset();
}

Upload uploadEffectParameters(const EffectHandles& h, UploadTextures& textures, Session& session,
                              const UploadFrame& frame) {
    const Uniforms& uniforms = frame.uniforms;
    constexpr Param4 zero{};

    setFloat(h, mainParam("global_intensity"), uniforms.intensity);

    if (!uniforms.luts)
        return {};
    gs_texture_t* lut = studioLutTexture(textures, uniforms.luts);
    if (!lut) {
        blog(LOG_WARNING, "[orvane native] V4.4 LUT allocation failed; original picture retained");
        return {};
    }

    // Face values: no face result is bound, so the face stays off and its textures are placeholders.
    setFloat(h, mainParam("face_valid"), 0.0f);
    setVec4(h, mainParam("face_rect"), zero);
    setVec4(h, mainParam("face_tone_a"), zero);
    setVec4(h, mainParam("face_tone_b"), zero);
    session.render.faceRectInitialized.store(true);
    session.render.lutReady.store(true);
    gs_texture_t* mask = zeroBytes(textures.maskPlaceholder);
    setTexture(h, mainParam("face_mask"), mask);
    setTexture(h, mainParam("face_reference"), mask);
    gs_texture_t* zeroGrid = zeroFloats(textures.floatPlaceholder);
    setTexture(h, mainParam("face_regions"), mask);
    setTexture(h, mainParam("face_tone_map"), zeroGrid);
    setTexture(h, mainParam("face_motion"), zeroGrid);

    setTexture(h, mainParam("studio_lut"), lut);
    gs_texture_t* gradeTable = gradeTableTexture(textures, uniforms.gradeTable);
    setTexture(h, mainParam("studio_table"), gradeTable ? gradeTable : zeroGrid);
    // The cube is bound only when there is one (a 2-D placeholder does not fit a 3-D sampler): the
    // tables have none without the luminance curve, and the Grade techniques then do not read it.
    gs_texture_t* gradeCube = gradeTable ? gradeCubeTexture(textures, uniforms.gradeTable) : nullptr;
    setTexture(h, mainParam("studio_cube"), gradeCube);
    const bool gradeReady = gradeTable && (gradeCube || uniforms.gradeTable->cube.empty());
    vec2 pixel;
    vec2_set(&pixel, 1.0f / static_cast<float>(frame.width), 1.0f / static_cast<float>(frame.height));
    gs_effect_set_vec2(effectParam(h, mainParam("studio_pixel_size")), &pixel);

    uniforms.params.forEach([&](size_t position, const Param4& value) { setVec4(h, position, value); });

    // Per-person beauty maps: no plan is in force.
    setVec4(h, mainParam("lb_beauty"), zero);
    for (size_t k = 0; k < 3; ++k)
        setTexture(h, mainParam("lb_beauty_a") + k, zeroGrid);

    // Body values replace the user amounts set with the uniforms above; until a body observation
    // or a geometry result drives them, every later stage is off and its shared textures are the
    // placeholders.
    static constexpr std::array<uint8_t, 4> neutralMakeup{128, 128, 128, 0};
    const LaterStageValues off{};
    const LaterStageValues& later = frame.later ? *frame.later : off;
    uploadLaterStages(h, later, frame.warpAtlas ? frame.warpAtlas : zeroGrid,
                      frame.makeupAtlas ? frame.makeupAtlas
                                        : placeholder(textures.makeupPlaceholder, GS_RGBA, neutralMakeup.data()));
    setVec4(h, mainParam("draw_region"), zero);
    setVec4(h, mainParam("draw_second_region"), zero);
    vec2 noSize;
    vec2_set(&noSize, 0.0f, 0.0f);
    gs_effect_set_vec2(effectParam(h, mainParam("draw_size")), &noSize);
    setTexture(h, mainParam("studio_sharpen"), frame.sharpened ? frame.sharpened : zeroGrid);
    setTexture(h, mainParam("body_shift_field"), frame.bodyShift ? frame.bodyShift : zeroGrid);

    // Once the grade tables and the cube are there, the Grade technique of the record's stages draws the frame,
    // or the Later technique of the later stages while one of them draws.
    Upload upload;
    upload.result = UploadResult::Uploaded;
    upload.laterStages = laterStagesDraw(later);
    if (gradeReady) {
        LaterStageSet set = laterStageSet(later);
        // The body-alone techniques read the body shift pre-pass; without it the technique of
        // every warp draws the same picture.
        if (!frame.bodyShift)
            set.bodyAlone = false;
        const GradeStages grade = gradeStages(uniforms.params);
        upload.technique = upload.laterStages ? laterTechnique(set, false, grade) : gradeTechnique(grade);
        // The Grade and Face techniques sharpen from the pre-pass alone.
        if (!upload.laterStages && grade.sharpen && !frame.sharpened)
            upload.technique = kMainTechnique;
        upload.laterFaceTechnique = laterTechnique(set, true, grade);
        upload.drawRegionTechnique = drawRegionTechnique(set, grade);
    }
    return upload;
}

void uploadFaceValid(const EffectHandles& handles, float valid) {
    setFloat(handles, mainParam("face_valid"), valid);
}

void uploadCompareSplit(const EffectHandles& handles, float split, uint32_t width) {
    setVec4(handles, mainParam("compare_split"),
            Param4{split, 1.5f / static_cast<float>(width > 0 ? width : 1u), 0.0f, 0.0f});
}

} // namespace orvane
