#pragma once
// The five 32 x 32 grids of four floats that lie over the whole frame (tone map, motion field and
// the three per-person beauty grids) travel to the main effect in one texture, `face_tone_map`,
// side by side: OBS binds at most eight textures to one shader. This packs them.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace orvane::effect {

inline constexpr size_t kFrameGridSide = 32;
inline constexpr size_t kFrameGridFloats = kFrameGridSide * kFrameGridSide * 4;

// Block order inside the packed texture.
enum class FrameGrid : size_t { Tone = 0, Motion = 1, BeautyA = 2, BeautyB = 3, BeautyC = 4 };
inline constexpr size_t kFrameGridCount = 5;
inline constexpr size_t kFrameGridsWidth = kFrameGridSide * kFrameGridCount; // texels; height 32

// One 160 x 32 texture of four floats, rows top to bottom. Each grid holds exactly
// kFrameGridFloats values or is empty (all zero); any other size throws std::invalid_argument.
std::vector<float> packFrameGrids(const std::array<std::span<const float>, kFrameGridCount>& grids);

} // namespace orvane::effect
