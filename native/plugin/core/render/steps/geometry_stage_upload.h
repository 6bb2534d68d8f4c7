#pragma once
// The later stages of one frame from the face geometry worker's results: the result picked for
// the drawn frame and faded by its lag, its face slimming and shaping values, and the shared
// textures that carry their fields and colour masks, rebuilt only when the result changes.
// Graphics thread only.

#include "core/render/effect/later_stages.h"
#include "core/render/frame/road_frame.h"
#include "core/render/uploads/effect_upload.h"

namespace orvane {

struct LaterStageUpload {
    LaterStageValues values;
    gs_texture_t* warpAtlas = nullptr;   // null: the placeholder
    gs_texture_t* makeupAtlas = nullptr; // null: the placeholder
};

// The warp atlas texture with the texels it holds, uploaded again when they changed or it is
// missing; null when it could not be made.
gs_texture_t* flushWarpAtlas(UploadTextures& textures);

// Every stage off when the worker does not exist, is not wanted, or its result cannot be drawn. A
// failure is logged and leaves the stages off for this frame.
LaterStageUpload prepareLaterStages(RoadFrame& f) noexcept;

} // namespace orvane
