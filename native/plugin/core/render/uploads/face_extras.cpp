/*
 * Packs a face result's mask and region map into one texture and hands out either that or a 1 x 1
 * zero texture. upload comes first, as regionsFor and toneFor answer from the last result it took,
 * which uploaded_ keeps alive.
 */
#include "core/render/uploads/face_extras.h"

#include "core/render/feeds/face_gpu.h"
#include "core/render/uploads/face_maps_layout.h"

#include <array>

namespace orvane::face_gpu {

void FaceExtras::upload(const std::shared_ptr<const FaceResult>& result) {
    if (!result || result == uploaded_)
        return;
    const uint32_t side = result->maskSize;
    const size_t bytes = size_t{side} * side * 4u;
    // On a misfit the old texture stays allocated, and this flag alone keeps regionsFor from
    // returning it.
    hasRegions_ = side > 0 && result->mask.size() == bytes;
    if (hasRegions_) {
        const bool regionsFit = result->regions.size() == bytes;
        faceRestTexels<uint8_t>(result->mask,
                                regionsFit ? std::span<const uint8_t>(result->regions) : std::span<const uint8_t>{},
                                restTexels_);
        byteTexture(regions_, side, side, restTexels_.data());
    }
    // Set even when the mask did not fit, so toneFor can still serve this result's tone map.
    uploaded_ = result;
}

gs_texture_t* FaceExtras::regionsFor(bool live) {
    if (live && hasRegions_ && regions_)
        return regions_.get();
    if (!zeroRegions_) {
        static constexpr std::array<uint8_t, 4> zero{};
        const uint8_t* planes[1] = {zero.data()};
        zeroRegions_.reset(gs_texture_create(1, 1, GS_RGBA, 1, planes, 0));
    }
    return zeroRegions_.get();
}

std::span<const float> FaceExtras::toneFor(bool live) const {
    if (!live || !uploaded_ || uploaded_->toneMap.size() != kToneMapFloats)
        return {};
    return uploaded_->toneMap;
}

void FaceExtras::release() noexcept {
    regions_.reset();
    zeroRegions_.reset();
    uploaded_.reset();
    hasRegions_ = false;
}

} // namespace orvane::face_gpu
