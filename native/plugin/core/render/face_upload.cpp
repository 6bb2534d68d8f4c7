/*
 * Hands a face result to the main effect: pixels go into textures kept between frames, numbers
 * straight into parameters. bindFaceTextures fills the mask and reference textures and remembers
 * the result they came from, so binding the same one again costs only a pointer comparison.
 * uploadFaceValues sets the numbers for a face, uploadFaceReset those for none, and
 * uploadFaceTextures binds the textures, with a placeholder when there is no mask.
 */
#include "core/render/face_upload.h"

#include "core/render/face_gpu.h"

#include <graphics/vec4.h>

#include <array>
#include <string>

namespace orvane {

namespace {

// Made once so a frame looks parameters up without allocating.
struct FaceNames {
    std::string valid = "face_valid";
    std::string rect = "face_rect";
    std::string toneA = "face_tone_a";
    std::string toneB = "face_tone_b";
    std::string mask = "face_mask";
    std::string reference = "face_reference";
    std::string regions = "face_regions";
    std::string toneMap = "face_tone_map";
};

const FaceNames& names() {
    static const FaceNames table;
    return table;
}

void setVec4(const EffectParamMap& params, const std::string& name, float x, float y, float z, float w) {
    vec4 v;
    vec4_set(&v, x, y, z, w);
    gs_effect_set_vec4(effectParam(params, name), &v);
}

} // namespace

void FaceTextures::release() noexcept {
    mask.reset();
    reference.reset();
    placeholder.reset();
    // Forgotten together with the textures: if the result stayed remembered, bindFaceTextures
    // would return false for it instead of uploading it again.
    bound.reset();
    extras.release();
    grids.release();
    motion.release();
}

bool bindFaceTextures(FaceTextures& textures, const std::shared_ptr<const FaceResult>& result) {
    if (!result)
        return false;
    if (result == textures.bound)
        return textures.mask && textures.reference;
    const FaceResult& r = *result;
    // The sizes must match exactly because the upload reads the whole picture: a maskSize of 256
    // needs 256 * 256 * 4 = 262144 bytes. The test for zero is needed since an empty buffer would
    // match a zero size.
    const bool maskFits = r.mask.size() == size_t{r.maskSize} * r.maskSize * 4u && r.maskSize > 0;
    const bool referenceFits = r.reference.size() == size_t{r.width} * r.height * 4u && r.width > 0 && r.height > 0;
    if (!maskFits || !referenceFits)
        return false;
    face_gpu::byteTexture(textures.mask, r.maskSize, r.maskSize, r.mask.data());
    face_gpu::byteTexture(textures.reference, r.width, r.height, r.reference.data());
    if (!textures.mask || !textures.reference)
        return false;
    // Remembered only once both textures exist, so a result whose upload failed is tried again at
    // the next call.
    textures.bound = result;
    return true;
}

void uploadFaceReset(const EffectParamMap& params) {
    const FaceNames& n = names();
    gs_effect_set_float(effectParam(params, n.valid), 0.0f);
    setVec4(params, n.rect, 0, 0, 0, 0);
    setVec4(params, n.toneA, 0, 0, 0, 0);
    setVec4(params, n.toneB, 0, 0, 0, 0);
}

void uploadFaceValues(const EffectParamMap& params, const FaceResult& r) {
    const FaceNames& n = names();
    setVec4(params, n.rect, r.maskRect[0], r.maskRect[1], r.maskRect[2], r.maskRect[3]);
    gs_effect_set_float(effectParam(params, n.valid), 1.0f);
    // The three skinInverse values span both vectors: two end the first and the third starts the
    // second.
    setVec4(params, n.toneA, r.skinMean[0], r.skinMean[1], r.skinInverse[0], r.skinInverse[1]);
    setVec4(params, n.toneB, r.skinInverse[2], r.lumaLow, r.lumaHigh, r.skinValid);
}

void uploadFaceTextures(const EffectParamMap& params, FaceTextures& textures, const FaceTextureUpload& upload) {
    const FaceNames& n = names();
    if (!textures.mask && !textures.placeholder) {
        static constexpr std::array<uint8_t, 4> zero{};
        const uint8_t* planes[1] = {zero.data()};
        textures.placeholder.reset(gs_texture_create(1, 1, GS_RGBA, 1, planes, 0));
    }
    // With a mask but no reference the placeholder may never have been made, so the reference
    // falls back to whatever was chosen for the mask.
    gs_texture_t* mask = textures.mask ? textures.mask.get() : textures.placeholder.get();
    gs_effect_set_texture(effectParam(params, n.mask), mask);
    gs_effect_set_texture(effectParam(params, n.reference), textures.reference ? textures.reference.get() : mask);
    gs_effect_set_texture(effectParam(params, n.regions), textures.extras.regionsFor(upload.extras));

    face_gpu::FrameGrids grids{};
    grids[static_cast<size_t>(face_gpu::FrameGrid::Tone)] = textures.extras.toneFor(upload.extras);
    grids[static_cast<size_t>(face_gpu::FrameGrid::Motion)] = upload.motion;
    gs_effect_set_texture(effectParam(params, n.toneMap), textures.grids.update(grids));
}

} // namespace orvane
