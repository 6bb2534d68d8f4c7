/*
 * Checks that each grid is full size or empty, then copies the full ones row by row into one wide
 * zero-filled texture.
 */
#include "effect_reference/frame_grids.h"

#include <algorithm>
#include <stdexcept>

namespace orvane::effect {

std::vector<float> packFrameGrids(const std::array<std::span<const float>, kFrameGridCount>& grids) {
    for (const auto& grid : grids)
        if (!grid.empty() && grid.size() != kFrameGridFloats)
            throw std::invalid_argument("frame grid must hold 32 x 32 texels of four floats");
    constexpr size_t rowFloats = kFrameGridSide * 4;
    std::vector<float> packed(kFrameGridsWidth * kFrameGridSide * 4, 0.0f);
    for (size_t block = 0; block < kFrameGridCount; ++block) {
        const auto& grid = grids[block];
        if (grid.empty())
            continue;
        // Rows of the blocks interleave in the packed texture: row 1 of block 2 starts at float 1
        // * 640 + 2 * 128 = 896.
        for (size_t row = 0; row < kFrameGridSide; ++row)
            std::copy_n(grid.begin() + static_cast<std::ptrdiff_t>(row * rowFloats), rowFloats,
                        packed.begin() + static_cast<std::ptrdiff_t>(row * kFrameGridsWidth * 4 + block * rowFloats));
    }
    return packed;
}

} // namespace orvane::effect
