#pragma once
// The face part of the main effect's upload: the bound face result's mask and reference
// textures, the face rectangle and skin-tone values, the region map, and the frame grids that
// carry the tone map and the motion field. Each texture is rebuilt only when the result changes.
// Graphics thread only.

#include "core/render/draw/mask_coverage.h"
#include "core/render/effect/gs_owners.h"
#include "core/render/feeds/motion_tracker.h"
#include "core/render/feeds/staged_pictures.h"
#include "core/render/uploads/effect_upload.h"
#include "core/render/uploads/face_extras.h"
#include "core/render/uploads/frame_grids_texture.h"
#include "face/face_records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

// Render-owned face textures of one filter, released with its graphics objects.
struct FaceTextures {
    gs::Texture mask;                        // maskSize x maskSize RGBA (face_maps_layout.h), dynamic
    gs::Texture uploadedReference;           // result width x height RGBA, dynamic: a result's own copy
    gs::Texture placeholder;                 // 1 x 1 RGBA zero
    std::shared_ptr<const FaceResult> bound; // the result mask and reference were made from
    std::optional<MaskCoverage> coverage;    // where in its mask grid the bound result can draw
    bool referenceStaged = false;            // the bound result's picture is one of the staged ones
    face_gpu::StagedPictures staged;         // the face inputs' pictures, as staged for the worker
    face_gpu::FaceExtras extras;
    face_gpu::FrameGridsTexture grids;
    face_gpu::MotionTracker motion;
    uint64_t referenceUploads = 0; // results whose picture had to be uploaded from the CPU
    std::vector<uint8_t> tapTexels; // kept storage of the mask texture's packed texels

    // The bound result's picture: the staged texture it was analysed from, else its uploaded copy;
    // null when nothing is bound.
    gs_texture_t* reference() const;
    // Forgets the bound result (its textures stay for reuse).
    void unbind() noexcept {
        bound.reset();
        coverage.reset();
    }
    void release() noexcept;
};

// The stamp of the staged picture a result was analysed from.
face_gpu::PictureStamp pictureOf(const FaceResult& result);

// Makes or refreshes the mask texture for a usable result that is not yet bound and finds its
// picture among the staged ones (uploading its own copy only when it is not there); it becomes
// bound only when both exist, with the part of its mask grid it can draw from. True when result
// is (now) the bound one.
bool bindFaceTextures(FaceTextures& textures, const std::shared_ptr<const FaceResult>& result);

// "face_valid" 0 and the face rectangle and tone values zero: the start of every face upload.
void uploadFaceReset(const EffectHandles& handles);
// The bound result's face rectangle and skin-tone values, "face_valid" 1.
void uploadFaceValues(const EffectHandles& handles, const FaceResult& result);

struct FaceTextureUpload {
    bool extras = false;           // a usable, bound result drives the region map and tone map
    std::span<const float> motion; // the motion field, empty for none
    // The per-person beauty grids a, b and c ("lb_beauty"), empty for none.
    std::array<std::span<const float>, 3> beauty{};
};

// Binds "face_mask", "face_reference", "face_regions" and "face_tone_map" (the frame grids).
void uploadFaceTextures(const EffectHandles& handles, FaceTextures& textures, const FaceTextureUpload& upload);

} // namespace orvane
