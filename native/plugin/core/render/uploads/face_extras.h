#pragma once
// The texture `face_regions` of the main effect: the face result's region map beside its mask's
// body channel (see face_maps_layout.h), uploaded once per result, with a zero stand-in when no
// live result is bound. The result's tone map travels in the frame grids (see
// frame_grids_texture.h), so only its data is handed out here. Graphics thread only.

#include "core/render/effect/gs_owners.h"
#include "face/face_records.h"

#include <obs.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvane::face_gpu {

inline constexpr size_t kToneMapFloats = 32 * 32 * 4;

class FaceExtras {
public:
    // Uploads the result's body channel and region map (when its mask holds exactly maskSize^2 RGBA
    // texels; a region map of another size counts as none); nothing for a null result or the result
    // already uploaded.
    void upload(const std::shared_ptr<const FaceResult>& result);
    // The uploaded texture when live and the result had a mask; else the zero texture.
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
    std::vector<uint8_t> restTexels_; // kept storage of the regions texture's packed texels
    bool hasRegions_ = false;
};

} // namespace orvane::face_gpu
