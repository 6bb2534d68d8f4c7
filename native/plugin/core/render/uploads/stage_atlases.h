#pragma once
// OBS binds at most eight textures to one shader, so the later stages' inputs reach the main effect
// in two shared textures, each block placed so that a lookup inside it equals the lookup of a
// separate clamped texture:
// - the warp atlas (`face_slim_field`, 384 x 384 texels of four floats): rows 0-63 the six 64 x 64
//   face slimming blocks, rows 64-127 the six face shaping blocks, rows 128-383 the multi-person
//   grid (at most 384 x 256 cells);
// - the makeup atlas (`makeup_tex`, 1536 x 867 RGBA bytes): rows 0-511 the six 256 x 512 makeup
//   tiles, rows 512-767 columns 0-767 the shape colour masks (six 128 x 128 blocks in two halves),
//   rows 768-866 columns 0-1088 the three 33-level colour cubes.
// The effect's WarpAtlas and MakeupAtlas read this layout. Pure packing, no graphics calls.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace orvane {

inline constexpr uint32_t kWarpAtlasSide = 384;
inline constexpr uint32_t kFieldBlocksWidth = 384; // six 64-texel blocks
inline constexpr uint32_t kFieldBlockSide = 64;
inline constexpr uint32_t kShapeFieldRow = 64;
inline constexpr uint32_t kMultiFieldRow = 128;
inline constexpr uint32_t kMultiFieldMaxWidth = kWarpAtlasSide;
inline constexpr uint32_t kMultiFieldMaxHeight = kWarpAtlasSide - kMultiFieldRow;

inline constexpr uint32_t kMakeupAtlasWidth = 1536;
inline constexpr uint32_t kMakeupAtlasHeight = 867;
inline constexpr uint32_t kMakeupTilesHeight = 512;
inline constexpr uint32_t kShapeMaskRow = 512;
inline constexpr uint32_t kShapeMaskWidth = 768;
inline constexpr uint32_t kShapeMaskHeight = 256;
inline constexpr uint32_t kMakeupLutRow = 768;
inline constexpr uint32_t kMakeupLutWidth = 1089;
inline constexpr uint32_t kMakeupLutHeight = 99;

// A block of texels, rows top to bottom; empty when the source has none.
template <class T>
struct AtlasBlock {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const T> texels; // width x height x 4 values

    bool empty() const { return width == 0 || height == 0; }
};

// The inputs of the warp atlas, four floats a texel: the slimming and shaping fields (384 x 64
// each) and the multi-person grid (at most 384 x 256). Missing blocks stay zero.
struct WarpAtlasInputs {
    AtlasBlock<float> slim;
    AtlasBlock<float> shape;
    AtlasBlock<float> multi;
};

// The inputs of the makeup atlas, four bytes a texel (or four floats of byte / 255): the tiles
// (1536 x 512), the shape masks (768 x 256) and the colour cubes (1089 x 99). Missing tiles are the
// neutral background (upper half 128, 128, 128, 0; lower half 0, 128, 128, 128), missing masks and
// cubes zero.
template <class T>
struct MakeupAtlasInputs {
    AtlasBlock<T> tiles;
    AtlasBlock<T> shapeMasks;
    AtlasBlock<T> lut;
};

// A block of another size than its place, or texels that do not fill it, throws
// std::invalid_argument; the atlas is written only when every block fits.
std::vector<float> packWarpAtlas(const WarpAtlasInputs& inputs);
std::vector<uint8_t> packMakeupAtlas(const MakeupAtlasInputs<uint8_t>& inputs);
std::vector<float> packMakeupAtlas(const MakeupAtlasInputs<float>& inputs);

} // namespace orvane
