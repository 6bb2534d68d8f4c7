#pragma once
// The warp atlas's texels kept between frames, so a new face geometry result and a new
// multi-person field each rewrite only their own rows in place: rows 0-127 the face slimming and
// shaping blocks, rows 128-383 the multi-person grid, in the layout of stage_atlases.h. The buffer
// is made once; nothing is allocated afterwards. Pure, no graphics calls.

#include "core/render/uploads/stage_atlases.h"

#include <span>
#include <vector>

namespace orvane {

class WarpAtlasTexels {
public:
    // The slimming and shaping blocks (384 x 64 texels each; an empty block is zero). A block of
    // another size throws std::invalid_argument and leaves the atlas as it was.
    void setFaceBlocks(const AtlasBlock<float>& slim, const AtlasBlock<float>& shape);
    // The multi-person grid at the top left of its rows (at most 384 x 256 cells). A larger grid, or
    // texels that do not fill it, throw std::invalid_argument and leave the atlas as it was.
    void setMultiGrid(const AtlasBlock<float>& grid);

    // The whole atlas, kWarpAtlasSide x kWarpAtlasSide texels of four floats; zero until set.
    std::span<const float> texels();
    // Rows changed since the last take.
    bool takeChanged() noexcept;

private:
    void ensure();
    void place(uint32_t row, const AtlasBlock<float>& block);

    std::vector<float> texels_;
    bool changed_ = false;
};

} // namespace orvane
