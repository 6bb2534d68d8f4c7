/*
 * Keeps one persistent RGBA byte buffer and overwrites single blocks of it in place. Each public
 * setter creates the buffer on first use through ensure, copies its rows with place and raises
 * changed_, which takeChanged reads and clears. Tiles span the upper 512 rows, while masks and
 * cubes go through the size check of setRows.
 */
#include "core/render/uploads/makeup_atlas.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

constexpr uint32_t kTileSide = 256;
constexpr size_t kTileBytes = size_t(kTileSide) * kMakeupTilesHeight * 4;
constexpr size_t kFaces = 6;

void neutralTiles(std::vector<uint8_t>& atlas) {
    for (uint32_t y = 0; y < kMakeupTilesHeight; ++y) {
        const bool upper = y < kMakeupTilesHeight / 2;
        const uint8_t texel[4] = {uint8_t(upper ? 128 : 0), 128, 128, uint8_t(upper ? 0 : 128)};
        uint8_t* row = atlas.data() + size_t(y) * kMakeupAtlasWidth * 4;
        for (uint32_t x = 0; x < kMakeupAtlasWidth; ++x)
            std::memcpy(row + size_t(x) * 4, texel, 4);
    }
}

} // namespace

void MakeupAtlasBytes::ensure() {
    if (!bytes_.empty())
        return;
    bytes_.assign(size_t(kMakeupAtlasWidth) * kMakeupAtlasHeight * 4, 0);
    neutralTiles(bytes_);
}

// Source rows are packed at width, destination rows at the atlas width. Nothing is bounds-checked
// here, so callers must have run ensure and checked the block's size.
void MakeupAtlasBytes::place(uint32_t row, uint32_t column, uint32_t width, uint32_t height, const uint8_t* texels) {
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(bytes_.data() + (size_t(row + y) * kMakeupAtlasWidth + column) * 4, texels + size_t(y) * width * 4,
                    size_t(width) * 4);
    changed_ = true;
}

PlacedTiles MakeupAtlasBytes::setTiles(const std::vector<MakeupFaceTile>& tiles) {
    ensure();
    // Resetting every tile first keeps an earlier face from showing through where the new list is
    // shorter or a tile is skipped.
    neutralTiles(bytes_);
    changed_ = true;
    PlacedTiles placed;
    for (size_t k = 0; k < std::min(kFaces, tiles.size()); ++k) {
        const MakeupFaceTile& tile = tiles[k];
        if (tile.pixels.size() != kTileBytes)
            continue;
        place(0, uint32_t(k) * kTileSide, kTileSide, kMakeupTilesHeight, tile.pixels.data());
        placed.rects[k] = {tile.tileX, tile.tileY, tile.tileSize, tile.faceWidth};
        // The count follows the index, not the number copied: if tile 0 is skipped and tile 1
        // fits, count is 2 and rects[0] stays zero.
        placed.count = uint32_t(k) + 1;
    }
    return placed;
}

bool MakeupAtlasBytes::setRows(uint32_t row, uint32_t width, uint32_t height, std::span<const uint8_t> texels) {
    if (texels.size() != size_t(width) * height * 4)
        return false;
    ensure();
    place(row, 0, width, height, texels.data());
    return true;
}

bool MakeupAtlasBytes::setShapeMasks(std::span<const uint8_t> masks) {
    return setRows(kShapeMaskRow, kShapeMaskWidth, kShapeMaskHeight, masks);
}

bool MakeupAtlasBytes::setLut(std::span<const uint8_t> lut) {
    return setRows(kMakeupLutRow, kMakeupLutWidth, kMakeupLutHeight, lut);
}

std::span<const uint8_t> MakeupAtlasBytes::bytes() {
    ensure();
    return bytes_;
}

bool MakeupAtlasBytes::takeChanged() noexcept {
    const bool was = changed_;
    changed_ = false;
    return was;
}

} // namespace orvane
