/*
 * Builds each shared atlas from scratch as a new vector. Both packers check every block first,
 * then allocate a zeroed atlas and copy the blocks to their fixed rows, so a bad block throws
 * before any atlas exists. The makeup packer is one template behind a byte and a float overload,
 * which differ only in how the neutral background is expressed.
 */
#include "core/render/uploads/stage_atlases.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace orvane {

namespace {

// An empty block passes, since it leaves its place at the default. With exact set, the maximum
// sizes are the required ones.
template <class T>
void checkBlock(const AtlasBlock<T>& block, const char* name, uint32_t maxWidth, uint32_t maxHeight, bool exact) {
    if (block.empty())
        return;
    const bool fits = exact ? (block.width == maxWidth && block.height == maxHeight)
                            : (block.width <= maxWidth && block.height <= maxHeight);
    if (!fits)
        throw std::invalid_argument(std::string(name) + " block of " + std::to_string(block.width) + " x " +
                                    std::to_string(block.height) + " texels does not fit its place");
    if (block.texels.size() != size_t(block.width) * block.height * 4)
        throw std::invalid_argument(std::string(name) + " block holds " + std::to_string(block.texels.size()) +
                                    " values, not its texels");
}

// Blocks start at column 0. The source advances by the block's own width and the atlas by its full
// width, so a narrower block leaves the rest of each row untouched. Sizes must already have passed
// checkBlock.
template <class T>
void place(std::vector<T>& atlas, uint32_t atlasWidth, uint32_t row, const AtlasBlock<T>& block) {
    for (uint32_t y = 0; y < block.height; ++y)
        std::copy_n(block.texels.begin() + ptrdiff_t(size_t(y) * block.width * 4), size_t(block.width) * 4,
                    atlas.begin() + ptrdiff_t((size_t(row + y) * atlasWidth) * 4));
}

} // namespace

std::vector<float> packWarpAtlas(const WarpAtlasInputs& in) {
    checkBlock(in.slim, "slimming field", kFieldBlocksWidth, kFieldBlockSide, true);
    checkBlock(in.shape, "shaping field", kFieldBlocksWidth, kFieldBlockSide, true);
    checkBlock(in.multi, "multi-person field", kMultiFieldMaxWidth, kMultiFieldMaxHeight, false);
    std::vector<float> atlas(size_t(kWarpAtlasSide) * kWarpAtlasSide * 4, 0.0f);
    place(atlas, kWarpAtlasSide, 0, in.slim);
    place(atlas, kWarpAtlasSide, kShapeFieldRow, in.shape);
    place(atlas, kWarpAtlasSide, kMultiFieldRow, in.multi);
    return atlas;
}

namespace {

// One byte value in the atlas's own texel type.
template <class T>
T byteValue(uint8_t v) {
    // Floats carry byte / 255, so 128 becomes about 0.502. Bytes must skip the division, which in
    // integers would turn every value below 255 into 0.
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v) / T(255);
    else
        return v;
}

template <class T>
std::vector<T> packMakeup(const MakeupAtlasInputs<T>& in) {
    checkBlock(in.tiles, "makeup tiles", kMakeupAtlasWidth, kMakeupTilesHeight, true);
    checkBlock(in.shapeMasks, "shape masks", kShapeMaskWidth, kShapeMaskHeight, true);
    checkBlock(in.lut, "makeup colour cubes", kMakeupLutWidth, kMakeupLutHeight, true);
    std::vector<T> atlas(size_t(kMakeupAtlasWidth) * kMakeupAtlasHeight * 4, T(0));
    // The background is needed only without tiles, because a tile block that passed the check
    // covers all 1536 x 512 texels. Rows 0 to 255 get the upper texel and rows 256 to 511 the
    // lower one.
    if (in.tiles.empty()) {
        const T mid = byteValue<T>(128);
        for (uint32_t y = 0; y < kMakeupTilesHeight; ++y)
            for (uint32_t x = 0; x < kMakeupAtlasWidth; ++x) {
                T* texel = atlas.data() + (size_t(y) * kMakeupAtlasWidth + x) * 4;
                const bool upper = y < kMakeupTilesHeight / 2;
                texel[0] = upper ? mid : T(0);
                texel[1] = mid;
                texel[2] = mid;
                texel[3] = upper ? T(0) : mid;
            }
    }
    place(atlas, kMakeupAtlasWidth, 0, in.tiles);
    place(atlas, kMakeupAtlasWidth, kShapeMaskRow, in.shapeMasks);
    // The cubes start at row 768, and their 99 rows end exactly at the atlas height of 867.
    place(atlas, kMakeupAtlasWidth, kMakeupLutRow, in.lut);
    return atlas;
}

} // namespace

std::vector<uint8_t> packMakeupAtlas(const MakeupAtlasInputs<uint8_t>& in) {
    return packMakeup(in);
}

std::vector<float> packMakeupAtlas(const MakeupAtlasInputs<float>& in) {
    return packMakeup(in);
}

} // namespace orvane
