#pragma once
// The face result's region map as the texture `face_regions` of the main effect, uploaded once
// per result, with a zero stand-in when no live result has one. The result's tone map travels in
// the frame grids (see frame_grids_texture.h), so only its data is handed out here.
// Graphics thread only.

#include "core/render/effect/gs_owners.h"
#include "face/face_records.h"

#include <obs.h>

#include <memory>
#include <span>

namespace orvane::face_gpu {

inline constexpr size_t kToneMapFloats = 32 * 32 * 4;

class FaceExtras {
public:
    // Uploads the result's region map (when it holds exactly maskSize^2 RGBA texels); nothing for a
    // null result or the result already uploaded.
    void upload(const std::shared_ptr<const FaceResult>& result);
    // The region texture when live and the uploaded result has a map; else the zero texture.
    gs_texture_t* regionsFor(bool live);
    // The uploaded result's 32 x 32 tone map when live and it has one; else empty.
    std::span<const float> toneFor(bool live) const;
    // Destroys the textures and forgets the result; everything is made again on demand.
    void release() noexcept;

    const FaceResult* uploaded() const noexcept { return uploaded_.get(); }

private:
    gs::Texture regions_;
    gs::Texture zeroRegions_;
    std::shared_ptr<const FaceResult> uploaded_;
    bool hasRegions_ = false;
};

} // namespace orvane::face_gpu
