/*
 * Keeps one float buffer for the warp atlas and rewrites either its face rows or its multi-person
 * rows. Both setters check their blocks before touching the buffer, create it if needed, copy the
 * rows and raise changed_, which takeChanged hands over once.
 */
#include "core/render/uploads/warp_atlas.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace orvane {

namespace {

// A block without size or without texels is absent: its rows stay zero.
bool absent(const AtlasBlock<float>& block) {
    return block.empty() || block.texels.empty();
}

// Size and value count are tested together, because place copies by width and height alone and
// would otherwise read past the texels.
void check(const AtlasBlock<float>& block, const char* name, uint32_t maxWidth, uint32_t maxHeight, bool exact) {
    if (absent(block))
        return;
    const bool fits = exact ? (block.width == maxWidth && block.height == maxHeight)
                            : (block.width <= maxWidth && block.height <= maxHeight);
    if (!fits || block.texels.size() != size_t(block.width) * block.height * 4)
        throw std::invalid_argument(std::string(name) + " of " + std::to_string(block.width) + " x " +
                                    std::to_string(block.height) + " texels with " +
                                    std::to_string(block.texels.size()) + " values does not fit its place");
}

constexpr size_t kRowValues = size_t(kWarpAtlasSide) * 4;

} // namespace

void WarpAtlasTexels::ensure() {
    if (texels_.empty())
        texels_.assign(kRowValues * kWarpAtlasSide, 0.0f);
}

void WarpAtlasTexels::place(uint32_t row, const AtlasBlock<float>& block) {
    if (absent(block))
        return;
    for (uint32_t y = 0; y < block.height; ++y)
        std::copy_n(block.texels.begin() + ptrdiff_t(size_t(y) * block.width * 4), size_t(block.width) * 4,
                    texels_.begin() + ptrdiff_t(size_t(row + y) * kRowValues));
}

void WarpAtlasTexels::setFaceBlocks(const AtlasBlock<float>& slim, const AtlasBlock<float>& shape) {
    // Both blocks are checked before the first write, so a bad shaping block cannot leave a new
    // slimming block beside old shaping rows.
    check(slim, "slimming field", kFieldBlocksWidth, kFieldBlockSide, true);
    check(shape, "shaping field", kFieldBlocksWidth, kFieldBlockSide, true);
    ensure();
    // place skips an absent block, so rows 0 to 127 are cleared first; otherwise the previous
    // result's field would remain there. The multi-person rows from 128 on are not touched.
    std::fill_n(texels_.begin(), kRowValues * kMultiFieldRow, 0.0f);
    place(0, slim);
    place(kShapeFieldRow, shape);
    changed_ = true;
}

void WarpAtlasTexels::setMultiGrid(const AtlasBlock<float>& grid) {
    check(grid, "multi-person grid", kMultiFieldMaxWidth, kMultiFieldMaxHeight, false);
    ensure();
    // The effect clamps its lookups to the grid's own cells, so the texels beyond it keep whatever
    // they held.
    place(kMultiFieldRow, grid);
    changed_ = true;
}

std::span<const float> WarpAtlasTexels::texels() {
    ensure();
    return texels_;
}

bool WarpAtlasTexels::takeChanged() noexcept {
    return std::exchange(changed_, false);
}

} // namespace orvane
