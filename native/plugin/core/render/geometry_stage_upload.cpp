/*
 * Turns the face geometry result that fits the drawn frame into uniform values and two atlas
 * textures. Packing and upload run only when the picked result differs from the one the textures
 * hold, while the values are asked for every frame, because fade and strengths can change under an
 * unchanged result. stageSource ties the two together: it is set once the needed textures exist,
 * and while it is null nothing is handed out.
 */
#include "core/render/geometry_stage_upload.h"

#include "core/filter/filter.h"
#include "core/module/log_exception.h"
#include "core/render/geometry_alignment.h"
#include "core/render/geometry_stages.h"
#include "core/render/render_road.h"
#include "core/render/stage_atlases.h"
#include "geometry/smooth_face_worker.h"

#include <cfloat>

namespace orvane {

namespace {

// A dynamic texture of this size and format holding data: refreshed in place when it exists.
gs_texture_t* refresh(gs::Texture& slot, uint32_t width, uint32_t height, gs_color_format format, const void* data,
                      uint32_t rowBytes) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Only the size is compared, so a slot must be given the same format on every call.
    if (slot && gs_texture_get_width(slot.get()) == width && gs_texture_get_height(slot.get()) == height) {
        gs_texture_set_image(slot.get(), bytes, rowBytes, false);
        return slot.get();
    }
    const uint8_t* planes[1] = {bytes};
    slot.reset(gs_texture_create(width, height, format, 1, planes, GS_DYNAMIC));
    return slot.get();
}

} // namespace

LaterStageUpload prepareLaterStages(RoadFrame& f) noexcept {
    LaterStageUpload out;
    try {
        SmoothFaceWorker* geometry = f.filter.smoothFaceWorker.get();
        if (!geometry || !f.d.geometryWanted)
            return out;
        // When a body-sync frame replaces the input, the result is picked and its lag counted
        // against that frame's number, not the current one.
        const uint64_t reference = f.syncSlot ? f.road.bodySync.slot(*f.syncSlot).frame : f.road.frameCounter;
        const std::shared_ptr<const SmoothFaceResult> result = geometry->pick(reference);
        GeometryStageFrame frame;
        frame.width = f.width;
        frame.height = f.height;
        frame.fade = result ? geometryLagFade(reference, result->frameKey) : 0.0f;
        // Written as a negation so that NaN becomes 0 too, along with subnormal values such as
        // 1e-40.
        if (!(frame.fade > FLT_MIN))
            frame.fade = 0.0f;
        frame.portraitWeight = f.portraitWeight;
        frame.slimStrength = f.d.slimStrength;
        frame.slimming = true;
        frame.shaping = f.d.shapingWanted;

        UploadTextures& textures = f.road.textures;
        const bool rebuild = textures.stageSource != result;
        const GeometryStages blocks = geometryStages(result.get(), frame, out.values, rebuild);
        if (rebuild) {
            // Cleared before the uploads: if packing throws or a texture is not made, the next
            // frame sees a difference and tries again.
            textures.stageSource.reset();
            const bool warp = !blocks.slimField.empty() || !blocks.shapeField.empty();
            if (warp) {
                const std::vector<float> atlas = packWarpAtlas({{kFieldBlocksWidth, kFieldBlockSide, blocks.slimField},
                                                                {kFieldBlocksWidth, kFieldBlockSide, blocks.shapeField},
                                                                {}});
                refresh(textures.warpAtlas, kWarpAtlasSide, kWarpAtlasSide, GS_RGBA32F, atlas.data(),
                        kWarpAtlasSide * 16);
            }
            if (!blocks.shapeMasks.empty()) {
                const std::vector<uint8_t> atlas = packMakeupAtlas(
                    MakeupAtlasInputs<uint8_t>{{}, {kShapeMaskWidth, kShapeMaskHeight, blocks.shapeMasks}, {}});
                refresh(textures.makeupAtlas, kMakeupAtlasWidth, kMakeupAtlasHeight, GS_RGBA, atlas.data(),
                        kMakeupAtlasWidth * 4);
            }
            // A stage without blocks needs no texture, so a missing atlas matters only when there
            // was something to put in it.
            const bool made = (!warp || textures.warpAtlas) && (blocks.shapeMasks.empty() || textures.makeupAtlas);
            if (made && result)
                textures.stageSource = result;
        }
        if (!textures.stageSource) {
            // The textures could not be made for this result: nothing of it is drawn.
            out.values = {};
            return out;
        }
        // An atlas can still hold blocks of an earlier result, so the flags in the values decide
        // whether it is handed out.
        const bool warpDrawn = out.values.faceSlim.y > 0.5f || out.values.faceShapeOn.y > 0.5f;
        out.warpAtlas = warpDrawn ? textures.warpAtlas.get() : nullptr;
        out.makeupAtlas = out.values.faceShapeOn.z > 0.5f ? textures.makeupAtlas.get() : nullptr;
    } catch (...) {
        logException("geometry upload");
        out = {};
    }
    return out;
}

} // namespace orvane
