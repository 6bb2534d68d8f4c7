/*
 * Lays the frame grids side by side in one float texture and skips the upload when nothing
 * changed. Each update packs into packed_, compares it with uploaded_, the content last sent, and
 * refills the texture only on a difference.
 */
#include "core/render/uploads/frame_grids_texture.h"

#include "core/render/feeds/face_gpu.h"

#include <algorithm>

namespace orvane::face_gpu {

void packFrameGrids(const FrameGrids& grids, std::span<float> out) {
    constexpr size_t rowFloats = kFrameGridSide * 4;
    constexpr size_t packedRow = kFrameGridsWidth * 4;
    for (size_t block = 0; block < kFrameGridCount; ++block) {
        const std::span<const float> grid = grids[block];
        const bool present = grid.size() == kFrameGridFloats;
        for (size_t row = 0; row < kFrameGridSide; ++row) {
            // A grid's rows are not contiguous in out: block 1, row 2 starts at float 2 * 640 +
            // 128 = 1408.
            float* to = out.data() + row * packedRow + block * rowFloats;
            if (present)
                std::copy_n(grid.data() + row * rowFloats, rowFloats, to);
            else
                std::fill_n(to, rowFloats, 0.0f);
        }
    }
}

gs_texture_t* FrameGridsTexture::update(const FrameGrids& grids) {
    constexpr size_t total = kFrameGridsWidth * kFrameGridSide * 4;
    if (packed_.size() != total)
        packed_.assign(total, 0.0f);
    packFrameGrids(grids, packed_);
    if (texture_ && packed_ == uploaded_)
        return texture_.get();
    gs_texture_t* texture = floatTexture(texture_, kFrameGridsWidth, kFrameGridSide, packed_.data());
    // Recorded only after success, so a failed upload is tried again on the next call.
    if (texture)
        uploaded_ = packed_;
    return texture;
}

void FrameGridsTexture::release() noexcept {
    texture_.reset();
    uploaded_.clear();
}

} // namespace orvane::face_gpu
