// The makeup atlas kept between frames: each block written in place gives exactly the atlas the
// packer makes from the same blocks, blocks of the wrong size are refused without touching it,
// and the makeup values follow the colour cubes and the placed tiles.
#include "core/render/effect/later_stages.h"
#include "core/render/uploads/makeup_atlas.h"
#include "core/render/uploads/makeup_stage.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace orvane;

// The bytes run up from start and wrap from 255 to 0, so the pattern repeats every 64 texels.
// Blocks are told apart by their different start values.
std::vector<uint8_t> counting(size_t texels, uint8_t start) {
    std::vector<uint8_t> values(texels * 4);
    std::iota(values.begin(), values.end(), start);
    return values;
}

// The four placement values differ from one another so a swapped component shows: tile(10, 1) must
// come back as the rectangle {10, 11, 64, 40}. Passing another texel count builds a tile of the
// wrong size.
MakeupFaceTile tile(float x, uint8_t start, size_t texels = 256 * 512) {
    MakeupFaceTile t;
    t.tileX = x;
    t.tileY = x + 1;
    t.tileSize = 64;
    t.faceWidth = 40;
    t.pixels = counting(texels, start);
    return t;
}

// The six tiles as one 1536 x 512 block, the neutral background where a tile is missing.
std::vector<uint8_t> tileBlock(const std::vector<MakeupFaceTile>& tiles) {
    std::vector<uint8_t> block(size_t(kMakeupAtlasWidth) * kMakeupTilesHeight * 4);
    for (uint32_t y = 0; y < kMakeupTilesHeight; ++y)
        for (uint32_t x = 0; x < kMakeupAtlasWidth; ++x) {
            // Column 300 falls in tile 1, at that tile's own column 44.
            const size_t k = x / 256;
            uint8_t* texel = block.data() + (size_t(y) * kMakeupAtlasWidth + x) * 4;
            // A tile with the wrong byte count is treated like a missing one, which also keeps the
            // copy from reading past the end of its pixels.
            if (k < tiles.size() && tiles[k].pixels.size() == size_t(256) * 512 * 4) {
                std::copy_n(tiles[k].pixels.data() + (size_t(y) * 256 + x % 256) * 4, 4, texel);
                continue;
            }
            // The neutral background differs by half: 128, 128, 128, 0 in the upper rows and 0,
            // 128, 128, 128 in the lower ones.
            const bool upper = y < kMakeupTilesHeight / 2;
            texel[0] = upper ? 128 : 0;
            texel[1] = texel[2] = 128;
            texel[3] = upper ? 0 : 128;
        }
    return block;
}

std::vector<uint8_t> asVector(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(MakeupAtlasBytes, BlocksWrittenInPlaceMatchThePackedAtlas) {
    const auto masks = counting(size_t(kShapeMaskWidth) * kShapeMaskHeight, 7);
    const auto lut = counting(size_t(kMakeupLutWidth) * kMakeupLutHeight, 3);
    // The middle tile has 16 texels instead of 256 * 512, so its slot must stay neutral while the
    // tiles on both sides are written.
    const std::vector<MakeupFaceTile> tiles = {tile(10, 1), tile(20, 50, 16), tile(30, 90)};
    const auto block = tileBlock(tiles);

    MakeupAtlasBytes atlas;
    // A fresh atlas must already equal what the packer makes from empty inputs, before any setter
    // has run.
    EXPECT_EQ(asVector(atlas.bytes()), packMakeupAtlas(MakeupAtlasInputs<uint8_t>{})) << "nothing set yet";

    // The refused tile keeps its slot, so the third face stays at index 2 and the count is 3
    // although two tiles are placed.
    const PlacedTiles placed = atlas.setTiles(tiles);
    EXPECT_EQ(placed.count, 3u) << "one past the last face with a tile";
    EXPECT_EQ(placed.rects[0], (Param4{10, 11, 64, 40}));
    EXPECT_EQ(placed.rects[1], Param4{}) << "a tile of the wrong size is not placed";
    EXPECT_EQ(placed.rects[2], (Param4{30, 31, 64, 40}));
    ASSERT_TRUE(atlas.setShapeMasks(masks));
    ASSERT_TRUE(atlas.setLut(lut));
    const auto packed = packMakeupAtlas(MakeupAtlasInputs<uint8_t>{{kMakeupAtlasWidth, kMakeupTilesHeight, block},
                                                                   {kShapeMaskWidth, kShapeMaskHeight, masks},
                                                                   {kMakeupLutWidth, kMakeupLutHeight, lut}});
    EXPECT_EQ(asVector(atlas.bytes()), packed);

    // New tiles replace the old ones everywhere, the other blocks stay.
    const std::vector<MakeupFaceTile> fewer = {tile(5, 200)};
    // Slots 1 and 2 must go back to neutral here. The masks and the table are not set again, so
    // the comparison also shows that setTiles leaves them alone.
    EXPECT_EQ(atlas.setTiles(fewer).count, 1u);
    EXPECT_EQ(asVector(atlas.bytes()),
              packMakeupAtlas(MakeupAtlasInputs<uint8_t>{{kMakeupAtlasWidth, kMakeupTilesHeight, tileBlock(fewer)},
                                                         {kShapeMaskWidth, kShapeMaskHeight, masks},
                                                         {kMakeupLutWidth, kMakeupLutHeight, lut}}));
    EXPECT_EQ(atlas.setTiles({}).count, 0u);
}

TEST(MakeupAtlasBytes, WrongSizedBlocksAreRefusedAndChangesAreReportedOnce) {
    MakeupAtlasBytes atlas;
    const auto before = asVector(atlas.bytes());
    EXPECT_FALSE(atlas.takeChanged());
    EXPECT_FALSE(atlas.setShapeMasks(counting(10, 1)));
    // One texel short is enough to be refused; the size has to match exactly.
    EXPECT_FALSE(atlas.setLut(counting(size_t(kMakeupLutWidth) * kMakeupLutHeight - 1, 1)));
    EXPECT_FALSE(atlas.takeChanged());
    EXPECT_EQ(asVector(atlas.bytes()), before);

    // An accepted block raises the change flag, and the first takeChanged clears it, so the second
    // call reports nothing.
    EXPECT_TRUE(atlas.setLut(counting(size_t(kMakeupLutWidth) * kMakeupLutHeight, 1)));
    EXPECT_TRUE(atlas.takeChanged());
    EXPECT_FALSE(atlas.takeChanged());
}

TEST(MakeupValues, SwitchesNeedTheColourCubesAndTilesTheirCount) {
    // The controls hold 1 to 12, so each expected number names the index it came from: makeupSoft
    // starts at 5 because it takes indices 4 to 7.
    std::array<float, 12> ctl{};
    std::iota(ctl.begin(), ctl.end(), 1.0f);
    PlacedTiles tiles;
    tiles.count = 2;
    tiles.rects[1] = {1, 2, 3, 4};

    LaterStageValues v;
    setMakeupValues(v, ctl, true, tiles, 0.5f);
    EXPECT_EQ(v.makeupCtl, (Param4{1, 2, 3, 4}));
    EXPECT_EQ(v.makeupSoft, (Param4{5, 6, 7, 8}));
    // The first two components come from the controls, the third is the tile count and the last is
    // the strength passed in.
    EXPECT_EQ(v.makeupEps, (Param4{9, 10, 2, 0.5f}));
    EXPECT_EQ(v.makeupRects[1], (Param4{1, 2, 3, 4}));

    // The same v is filled again, so the rectangle and switches of the first call must be
    // overwritten, not merely left unset. The 9 and 10 from the controls stay even with the
    // switches off.
    setMakeupValues(v, ctl, false, PlacedTiles{}, 0.5f);
    EXPECT_EQ(v.makeupCtl, Param4{}) << "no colour cubes: every switch off";
    EXPECT_EQ(v.makeupEps, (Param4{9, 10, 0, 0})) << "no tiles: no strength";
    EXPECT_EQ(v.makeupRects[1], Param4{});
}
