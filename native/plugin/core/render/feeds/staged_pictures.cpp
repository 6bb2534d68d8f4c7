/*
 * Keeps a ring of renderers whose pictures can be found again by stamp. next hands one out, the
 * caller draws into it, and stamp then makes it visible to find. last_ ties stamp to the preceding
 * next; the value kPictures means none was handed out.
 */
#include "core/render/feeds/staged_pictures.h"

namespace orvane::face_gpu {

gs_texrender_t* StagedPictures::next(const PictureStamp& drawn, const PictureStamp& newest) {
    const auto held = [&](const Picture& p) { return p.valid && (p.stamp == drawn || p.stamp == newest); };
    size_t chosen = kPictures;
    for (size_t step = 1; step <= kPictures && chosen == kPictures; ++step) {
        // With last_ at 1 the order is 2, 0, 1; from the initial 3 it is 1, 2, 0.
        const size_t k = (last_ + step) % kPictures;
        if (!held(pictures_[k]))
            chosen = k;
    }
    if (chosen == kPictures)
        return nullptr; // cannot happen with more pictures than stamps to keep
    Picture& picture = pictures_[chosen];
    // Should the draw or staging fail, the old stamp no longer vouches for overwritten contents.
    picture.valid = false;
    if (!picture.renderer)
        picture.renderer.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
    last_ = chosen;
    return picture.renderer.get();
}

void StagedPictures::stamp(const PictureStamp& stamp) {
    if (last_ >= kPictures || !pictures_[last_].renderer)
        return;
    pictures_[last_].stamp = stamp;
    pictures_[last_].valid = true;
}

gs_texture_t* StagedPictures::find(const PictureStamp& stamp) const {
    for (const Picture& p : pictures_) {
        if (!p.valid || !(p.stamp == stamp))
            continue;
        gs_texture_t* texture = gs_texrender_get_texture(p.renderer.get());
        if (texture && gs_texture_get_width(texture) == stamp.width && gs_texture_get_height(texture) == stamp.height)
            return texture;
    }
    return nullptr;
}

void StagedPictures::forget() noexcept {
    for (Picture& p : pictures_)
        p.valid = false;
}

void StagedPictures::release() noexcept {
    for (Picture& p : pictures_) {
        p.renderer.reset();
        p.valid = false;
    }
    last_ = kPictures;
}

} // namespace orvane::face_gpu
