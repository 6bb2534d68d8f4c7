#pragma once
// The face worker's input pictures kept on the GPU. Each face input is drawn into a texture
// renderer of a small ring and staged for read-back from there, so the very picture the worker
// gets stays in video memory, stamped with the input's frame number and generation. A face
// result carries a copy of the picture it analysed; when its frame number and generation match a
// kept picture, the effect reads that texture instead of an upload of the worker's copy.
// Graphics thread only.

#include "core/render/effect/gs_owners.h"

#include <obs.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::face_gpu {

// Which input a picture was staged for.
struct PictureStamp {
    uint64_t frame = 0;
    uint64_t generation = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const PictureStamp&, const PictureStamp&) = default;
};

class StagedPictures {
public:
    static constexpr size_t kPictures = 3;

    // The renderer the next input is drawn into, made on first use (RGBA, no depth); never one
    // holding the picture of drawn (the result the effect reads now) or of newest (the worker's
    // newest result, bound later in the frame). Its old picture is forgotten at once. Null when no
    // renderer could be made.
    gs_texrender_t* next(const PictureStamp& drawn, const PictureStamp& newest);
    // Stamps the picture last drawn into the renderer next() returned, once it was staged.
    void stamp(const PictureStamp& stamp);
    // The kept picture with exactly this stamp, or null.
    gs_texture_t* find(const PictureStamp& stamp) const;
    // Forgets every stamp (the renderers stay for reuse).
    void forget() noexcept;
    // Destroys the renderers. Inside the graphics context.
    void release() noexcept;

private:
    struct Picture {
        gs::TexRender renderer;
        PictureStamp stamp;
        bool valid = false;
    };
    std::array<Picture, kPictures> pictures_;
    size_t last_ = kPictures; // the picture next() returned
};

} // namespace orvane::face_gpu
