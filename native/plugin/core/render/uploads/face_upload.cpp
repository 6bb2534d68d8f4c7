/*
 * Turns a face result into the textures and values the main effect samples. bindFaceTextures
 * checks a result's sizes, fills the mask texture and settles where its picture comes from;
 * uploadFaceValues and uploadFaceTextures then hand it to the effect. FaceTextures carries the
 * state between calls, and its bound pointer decides whether work is repeated. uploadFaceReset
 * goes before uploadFaceValues, since both write the same parameters.
 */
#include "core/render/uploads/face_upload.h"

#include "core/render/draw/mask_coverage.h"
#include "core/render/feeds/face_gpu.h"
#include "core/render/uploads/face_maps_layout.h"

#include <graphics/vec4.h>

#include <array>

namespace orvane {

namespace {

void setVec4(const EffectHandles& handles, size_t position, float x, float y, float z, float w) {
    vec4 v;
    vec4_set(&v, x, y, z, w);
    gs_effect_set_vec4(effectParam(handles, position), &v);
}

} // namespace

// Looks the staged picture up by stamp on each call, so a bound result can still give null once
// the staged set no longer holds it.
gs_texture_t* FaceTextures::reference() const {
    if (!bound)
        return nullptr;
    return referenceStaged ? staged.find(pictureOf(*bound)) : uploadedReference.get();
}

void FaceTextures::release() noexcept {
    mask.reset();
    uploadedReference.reset();
    placeholder.reset();
    bound.reset();
    coverage.reset();
    staged.release();
    extras.release();
    grids.release();
    motion.release();
}

face_gpu::PictureStamp pictureOf(const FaceResult& result) {
    return {result.frameNumber, result.generation, result.width, result.height};
}

bool bindFaceTextures(FaceTextures& textures, const std::shared_ptr<const FaceResult>& result) {
    if (!result)
        return false;
    // The held shared_ptr keeps the bound result alive, so an equal pointer can't be a new result
    // at a reused address.
    if (result == textures.bound)
        return textures.mask && textures.reference();
    const FaceResult& r = *result;
    // Widening to size_t first keeps the product out of 32-bit arithmetic. The test for a positive
    // size is needed because an empty vector would match a size of zero.
    const bool maskFits = r.mask.size() == size_t{r.maskSize} * r.maskSize * 4u && r.maskSize > 0;
    const bool referenceFits = r.reference.size() == size_t{r.width} * r.height * 4u && r.width > 0 && r.height > 0;
    if (!maskFits || !referenceFits)
        return false;
    // Unbound before the mask is overwritten, so a failure below can't leave the old result paired
    // with new texels.
    textures.bound.reset();
    const bool regionsFit = r.regions.size() == r.mask.size();
    // A region map of another length is passed as empty: the result still binds, with zeros in the
    // region face channel.
    face_gpu::faceTapTexels<uint8_t>(r.mask, regionsFit ? std::span<const uint8_t>(r.regions) : std::span<const uint8_t>{},
                                     textures.tapTexels);
    face_gpu::byteTexture(textures.mask, r.maskSize, r.maskSize, textures.tapTexels.data());
    textures.referenceStaged = textures.staged.find(pictureOf(r)) != nullptr;
    if (!textures.referenceStaged) {
        face_gpu::byteTexture(textures.uploadedReference, r.width, r.height, r.reference.data());
        ++textures.referenceUploads;
    }
    if (!textures.mask || !(textures.referenceStaged || textures.uploadedReference))
        return false;
    textures.coverage = maskCoverageParts(r);
    textures.bound = result;
    return true;
}

void uploadFaceReset(const EffectHandles& handles) {
    gs_effect_set_float(effectParam(handles, mainParam("face_valid")), 0.0f);
    setVec4(handles, mainParam("face_rect"), 0, 0, 0, 0);
    setVec4(handles, mainParam("face_tone_a"), 0, 0, 0, 0);
    setVec4(handles, mainParam("face_tone_b"), 0, 0, 0, 0);
}

void uploadFaceValues(const EffectHandles& handles, const FaceResult& r) {
    setVec4(handles, mainParam("face_rect"), r.maskRect[0], r.maskRect[1], r.maskRect[2], r.maskRect[3]);
    gs_effect_set_float(effectParam(handles, mainParam("face_valid")), 1.0f);
    // The three skinInverse values straddle two parameters: the first two end face_tone_a, the
    // third starts face_tone_b.
    setVec4(handles, mainParam("face_tone_a"), r.skinMean[0], r.skinMean[1], r.skinInverse[0], r.skinInverse[1]);
    setVec4(handles, mainParam("face_tone_b"), r.skinInverse[2], r.lumaLow, r.lumaHigh, r.skinValid);
}

void uploadFaceTextures(const EffectHandles& handles, FaceTextures& textures, const FaceTextureUpload& upload) {
    // Made once, and only when there is no mask; its zero texel reads as no face coverage.
    if (!textures.mask && !textures.placeholder) {
        static constexpr std::array<uint8_t, 4> zero{};
        const uint8_t* planes[1] = {zero.data()};
        textures.placeholder.reset(gs_texture_create(1, 1, GS_RGBA, 1, planes, 0));
    }
    gs_texture_t* mask = textures.mask ? textures.mask.get() : textures.placeholder.get();
    gs_effect_set_texture(effectParam(handles, mainParam("face_mask")), mask);
    gs_texture_t* reference = textures.reference();
    // Without a reference the mask texture stands in, so the parameter isn't left with an earlier
    // frame's picture.
    gs_effect_set_texture(effectParam(handles, mainParam("face_reference")), reference ? reference : mask);
    gs_effect_set_texture(effectParam(handles, mainParam("face_regions")), textures.extras.regionsFor(upload.extras));

    face_gpu::FrameGrids grids{};
    grids[static_cast<size_t>(face_gpu::FrameGrid::Tone)] = textures.extras.toneFor(upload.extras);
    grids[static_cast<size_t>(face_gpu::FrameGrid::Motion)] = upload.motion;
    // Beauty grids fill consecutive blocks from BeautyA: k = 2 lands in block 4, BeautyC.
    for (size_t k = 0; k < upload.beauty.size(); ++k)
        grids[static_cast<size_t>(face_gpu::FrameGrid::BeautyA) + k] = upload.beauty[k];
    gs_effect_set_texture(effectParam(handles, mainParam("face_tone_map")), textures.grids.update(grids));
}

} // namespace orvane
