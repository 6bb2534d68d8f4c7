/*
 * Turns the face geometry result picked for the drawn frame into effect values and two atlas
 * textures, one for the warp fields and one for shape masks, makeup tiles and the makeup colour
 * table. prepareLaterStages runs three steps whose order matters: the first binds the result and
 * yields the tile strength, the second needs that strength and the placed tiles, and the third
 * moves the face-bound values to the drawn frame. textures.stageSource remembers which result the
 * textures were built from, so an unchanged result is not rebuilt. When a texture cannot be made,
 * the stages that depend on it are switched off.
 */
#include "core/render/steps/geometry_stage_upload.h"

#include "core/module/log_exception.h"
#include "core/render/decisions/geometry_alignment.h"
#include "core/render/frame/road_frame.h"
#include "core/render/steps/person_road.h"
#include "core/render/uploads/geometry_stages.h"
#include "core/render/uploads/stage_atlases.h"
#include "geometry/makeup/makeup_colour.h"
#include "geometry/smooth_face_worker.h"

#include <algorithm>
#include <cfloat>

namespace orvane {

namespace {

// A dynamic texture of this size and format holding data: refreshed in place when it exists.
gs_texture_t* refresh(gs::Texture& slot, uint32_t width, uint32_t height, gs_color_format format, const void* data,
                      uint32_t rowBytes) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Only the size is compared, not the format, so a slot has to keep to one format.
    if (slot && gs_texture_get_width(slot.get()) == width && gs_texture_get_height(slot.get()) == height) {
        gs_texture_set_image(slot.get(), bytes, rowBytes, false);
        return slot.get();
    }
    const uint8_t* planes[1] = {bytes};
    // If creation fails the slot is left empty and null is returned, which callers take as "not
    // drawable".
    slot.reset(gs_texture_create(width, height, format, 1, planes, GS_DYNAMIC));
    return slot.get();
}

// The makeup atlas texture, uploaded again when a block of its bytes changed.
gs_texture_t* flushMakeupAtlas(RoadFrame& f) {
    MakeupAtlasBytes& atlas = f.road.makeup.atlas;
    gs::Texture& texture = f.road.textures.makeupAtlas;
    // takeChanged also clears the mark, so it is asked first. The test for a missing texture makes
    // a failed creation be tried again on the next call, even with no new change.
    if (atlas.takeChanged() || !texture)
        refresh(texture, kMakeupAtlasWidth, kMakeupAtlasHeight, GS_RGBA, atlas.bytes().data(), kMakeupAtlasWidth * 4);
    return texture.get();
}

// Face slimming, face shaping and the makeup tiles of the geometry result picked for the drawn frame;
// the strength the tiles are drawn with is returned, and tilesDrawn is that result while its tiles
// are drawn; drawn is the result whose values these are (kept by the bound textures).
float geometryLaterStages(RoadFrame& f, LaterStageUpload& out, const SmoothFaceResult*& tilesDrawn,
                          const SmoothFaceResult*& drawn) {
    SmoothFaceWorker* geometry = f.filter.smoothFaceWorker.get();
    MakeupStageState& makeup = f.road.makeup;
    if (!geometry || !f.d.geometryWanted) {
        // Later steps read these tiles, so the previous result's placement must not linger while
        // geometry is off.
        makeup.tiles = {};
        return 0.0f;
    }
    const uint64_t reference = f.syncSlot ? f.road.bodySync.slot(*f.syncSlot).frame : f.road.frameCounter;
    const std::shared_ptr<const SmoothFaceResult> result = geometry->pick(reference);
    GeometryStageFrame frame;
    frame.width = f.width;
    frame.height = f.height;
    frame.fade = result ? geometryLagFade(reference, result->frameKey) : 0.0f;
    // Written as a negated comparison so that NaN becomes 0 as well as values too small to matter.
    if (!(frame.fade > FLT_MIN))
        frame.fade = 0.0f;
    frame.portraitWeight = f.portraitWeight;
    frame.slimStrength = f.d.slimStrength;
    frame.slimming = true;
    frame.shaping = f.d.shapingWanted;

    UploadTextures& textures = f.road.textures;
    // Compares the shared pointers, not their contents: the textures are rebuilt when another
    // result is picked, while the values in out are computed on each frame.
    const bool rebuild = textures.stageSource != result;
    const GeometryStages blocks = geometryStages(result.get(), frame, out.values, rebuild);
    if (rebuild) {
        // Cleared before the work starts. If a step below fails or throws, the source stays empty
        // and the next frame with a result builds again instead of drawing half-made textures.
        textures.stageSource.reset();
        makeup.tiles = {};
        // Either field is enough to need the atlas. Both blocks are then set together, the unused
        // one being empty.
        const bool warp = !blocks.slimField.empty() || !blocks.shapeField.empty();
        if (warp) {
            textures.warpTexels.setFaceBlocks({kFieldBlocksWidth, kFieldBlockSide, blocks.slimField},
                                              {kFieldBlocksWidth, kFieldBlockSide, blocks.shapeField});
            flushWarpAtlas(textures);
        }
        const bool masks = makeup.atlas.setShapeMasks(blocks.shapeMasks);
        PlacedTiles tiles;
        // Tiles are placed only if the result was made at the current frame size; a result from
        // 1280x720 is not used for a 1920x1080 frame.
        const bool drawsTiles = result && f.d.makeupWanted && frame.fade > 0.0f && result->width == f.width &&
                                result->height == f.height && !result->tiles.empty();
        if (drawsTiles)
            tiles = makeup.atlas.setTiles(result->tiles);
        // With neither masks nor tiles the atlas is not needed, so this is true without an upload.
        // Otherwise it tells whether the texture exists after the flush.
        const bool atlasMade = !(masks || drawsTiles) || flushMakeupAtlas(f);
        const bool made = (!warp || textures.warpAtlas) && atlasMade;
        // Without a result the source stays empty, which leads to the branch below that turns the
        // values off.
        if (made && result) {
            textures.stageSource = result;
            makeup.tiles = tiles;
        }
    }
    if (!textures.stageSource) {
        // The textures could not be made for this result: nothing of it is drawn.
        out.values = {};
        makeup.tiles = {};
        if (f.d.shapingWanted)
            addShapePicks(f, nullptr);
        return 0.0f;
    }
    const bool warpDrawn = out.values.faceSlim.y > 0.5f || out.values.faceShapeOn.y > 0.5f;
    out.warpAtlas = warpDrawn ? textures.warpAtlas.get() : nullptr;
    // A result faded to 0 keeps its textures but counts as not drawn, so no picks or face
    // placement follow from it.
    const SmoothFaceResult* bound = textures.stageSource == result && frame.fade > 0.0f ? result.get() : nullptr;
    drawn = bound;
    if (f.d.shapingWanted)
        addShapePicks(f, bound);
    tilesDrawn = makeup.tiles.count > 0 ? bound : nullptr;
    // Lag and portrait weight multiply: a fade of 0.5 with a weight of 0.8 draws the tiles at 0.4.
    return frame.fade * frame.portraitWeight;
}

// The makeup switches and colour cubes (which need no face) and the tiles placed above.
void makeupStage(RoadFrame& f, LaterStageUpload& out, float tileStrength, const SmoothFaceResult* tilesDrawn) {
    MakeupStageState& makeup = f.road.makeup;
    const makeup::Data& material = makeup::data();
    const makeup::Values amounts = makeup::Values::fromArray(f.d.makeupValues);
    std::array<float, 12> ctl{};
    const bool any = std::any_of(f.d.makeupValues.begin(), f.d.makeupValues.end(), [](float v) { return v > 0.0f; });
    // Without a positive amount or usable material, ctl stays all zero and the colour table is
    // left as it is.
    if (any && material.ok) {
        ctl = makeup::control(material, amounts).values;
        // The table is reused while it is valid, its texture exists and the amounts are the same
        // as those it was built for.
        if (!(makeup.lutValid && f.road.textures.makeupAtlas && makeup.lutAmounts == f.d.makeupValues)) {
            makeup::buildLut(material, amounts, makeup.lut);
            // Valid only if the atlas accepted the table and the texture exists. After a failure
            // lutValid is false, so the next frame builds it again although the amounts are
            // recorded below.
            makeup.lutValid = makeup.atlas.setLut(makeup.lut) && flushMakeupAtlas(f);
            makeup.lutAmounts = f.d.makeupValues;
        }
    }
    setMakeupValues(out.values, ctl, makeup.lutValid, makeup.tiles, tileStrength);
    // The first two amounts are skipped: if only those are above 0, the control values are still
    // set but no makeup picks are added.
    if (std::any_of(f.d.makeupValues.begin() + 2, f.d.makeupValues.end(), [](float v) { return v > 0.0f; }))
        addMakeupPicks(f, tilesDrawn);
}

// The bound result's face-bound values moved to where its faces are in the frame being drawn.
void placeGeometryFaces(RoadFrame& f, const SmoothFaceResult* bound, LaterStageValues& values) {
    if (!bound)
        return;
    FaceBoundFaces& faces = f.road.makeup.faces;
    faceBoundFaces(*bound, values, f.width, f.height, faces);
    if (faces.boxes.empty())
        return;
    const uint64_t drawn = f.syncSlot ? f.road.bodySync.slot(*f.syncSlot).frame : f.road.frameCounter;
    // The faces were found in frame bound->frameKey but are drawn in another, for example found in
    // 97 and drawn in 100, so their boxes are carried across that gap before the values are
    // adjusted.
    placeFaceBound(faces, f.road.faceTextures.motion.place(face_gpu::PlacedResult::Geometry, bound, bound->frameKey,
                                                                faces.boxes, drawn), f.width,
                   f.height, values);
}

} // namespace

gs_texture_t* flushWarpAtlas(UploadTextures& textures) {
    WarpAtlasTexels& texels = textures.warpTexels;
    // A row is 16 bytes per texel, four 32-bit floats, against 4 bytes in the makeup atlas.
    if (texels.takeChanged() || !textures.warpAtlas)
        refresh(textures.warpAtlas, kWarpAtlasSide, kWarpAtlasSide, GS_RGBA32F, texels.texels().data(),
                kWarpAtlasSide * 16);
    return textures.warpAtlas.get();
}

LaterStageUpload prepareLaterStages(RoadFrame& f) noexcept {
    LaterStageUpload out;
    try {
        const SmoothFaceResult* tilesDrawn = nullptr;
        const SmoothFaceResult* drawn = nullptr;
        const float tileStrength = geometryLaterStages(f, out, tilesDrawn, drawn);
        makeupStage(f, out, tileStrength, tilesDrawn);
        placeGeometryFaces(f, drawn, out.values);
        // The shape colour and makeup share this atlas, so either one is reason to bind it.
        // Checked last, when the steps above have settled both values.
        const bool atlasRead = out.values.faceShapeOn.z > 0.5f || out.values.makeupCtl.x > 0.0f;
        out.makeupAtlas = atlasRead ? f.road.textures.makeupAtlas.get() : nullptr;
        if (atlasRead && !out.makeupAtlas) {
            // Without its texture neither the shape colour nor makeup can be drawn.
            out.values.faceShapeOn.z = 0.0f;
            out.values.makeupCtl = {};
        }
    } catch (...) {
        logException("geometry upload");
        // Discards values already written before the exception, so no partly prepared stage
        // reaches the draw.
        out = {};
    }
    return out;
}

} // namespace orvane
