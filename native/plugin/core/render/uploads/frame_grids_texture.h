#pragma once
// The five 32 x 32 grids of four floats that lie over the whole frame (the face tone map, the face
// motion field and the three per-person beauty grids) reach the main effect side by side in one
// 160 x 32 texture, `face_tone_map`: OBS binds at most eight textures to one shader. Packed into a
// buffer made once and uploaded only when a grid changed. Graphics thread only.

#include "core/render/effect/gs_owners.h"

#include <obs.h>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace orvane::face_gpu {

inline constexpr size_t kFrameGridSide = 32;
inline constexpr size_t kFrameGridFloats = kFrameGridSide * kFrameGridSide * 4;
inline constexpr size_t kFrameGridCount = 5;
inline constexpr uint32_t kFrameGridsWidth = kFrameGridSide * kFrameGridCount;

// Block order inside the texture.
enum class FrameGrid : size_t { Tone = 0, Motion = 1, BeautyA = 2, BeautyB = 3, BeautyC = 4 };

using FrameGrids = std::array<std::span<const float>, kFrameGridCount>;

// Packs the grids into out (kFrameGridsWidth x 32 texels of four floats); a grid that does not
// hold exactly kFrameGridFloats values is all zero.
void packFrameGrids(const FrameGrids& grids, std::span<float> out);

class FrameGridsTexture {
public:
    // The texture holding these grids; refilled only when a grid's content changed since the last
    // call. Null when the texture could not be made.
    gs_texture_t* update(const FrameGrids& grids);
    void release() noexcept;

private:
    gs::Texture texture_;
    std::vector<float> packed_;
    std::vector<float> uploaded_;
};

} // namespace orvane::face_gpu
