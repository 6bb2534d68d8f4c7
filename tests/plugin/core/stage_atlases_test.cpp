// The shared textures of the later stages: each block lands in its place, missing blocks are
// neutral, and a block of the wrong size is refused before anything is written.
#include "core/render/uploads/stage_atlases.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace orvane;

template <class T>
std::vector<T> counting(size_t texels, T start) {
    std::vector<T> values(texels * 4);
    std::iota(values.begin(), values.end(), start);
    return values;
}

const float* warpTexel(const std::vector<float>& atlas, uint32_t x, uint32_t y) {
    return atlas.data() + (size_t(y) * kWarpAtlasSide + x) * 4;
}

TEST(StageAtlases, WarpBlocksLandInTheirRows) {
    const auto slim = counting<float>(384 * 64, 1.0f);
    const auto shape = counting<float>(384 * 64, 100000.0f);
    const auto multi = counting<float>(13 * 9, -1000.0f);
    const auto atlas = packWarpAtlas({{384, 64, slim}, {384, 64, shape}, {13, 9, multi}});
    ASSERT_EQ(atlas.size(), size_t(384) * 384 * 4);
    EXPECT_EQ(warpTexel(atlas, 0, 0)[0], 1.0f);
    EXPECT_EQ(warpTexel(atlas, 383, 63)[3], slim.back());
    EXPECT_EQ(warpTexel(atlas, 5, kShapeFieldRow + 2)[1], shape[(2 * 384 + 5) * 4 + 1]);
    EXPECT_EQ(warpTexel(atlas, 12, kMultiFieldRow + 8)[2], multi[(8 * 13 + 12) * 4 + 2]);
    // Beside and below the multi-person grid: zero.
    EXPECT_EQ(warpTexel(atlas, 13, kMultiFieldRow)[0], 0.0f);
    EXPECT_EQ(warpTexel(atlas, 0, kMultiFieldRow + 9)[0], 0.0f);
}

TEST(StageAtlases, MissingWarpBlocksAreZero) {
    const auto atlas = packWarpAtlas({});
    EXPECT_TRUE(std::all_of(atlas.begin(), atlas.end(), [](float v) { return v == 0.0f; }));
}

TEST(StageAtlases, MakeupBlocksLandInTheirRowsOverTheNeutralBackground) {
    const auto masks = counting<uint8_t>(768 * 256, 3);
    const auto lut = counting<uint8_t>(1089 * 99, 7);
    const auto atlas = packMakeupAtlas(MakeupAtlasInputs<uint8_t>{{}, {768, 256, masks}, {1089, 99, lut}});
    ASSERT_EQ(atlas.size(), size_t(kMakeupAtlasWidth) * kMakeupAtlasHeight * 4);
    auto texel = [&](uint32_t x, uint32_t y) { return atlas.data() + (size_t(y) * kMakeupAtlasWidth + x) * 4; };
    // No tiles: the upper half changes nothing, the lower half carries no smoothing and no lipstick.
    EXPECT_EQ(texel(100, 10)[0], 128);
    EXPECT_EQ(texel(100, 10)[3], 0);
    EXPECT_EQ(texel(1535, 300)[0], 0);
    EXPECT_EQ(texel(1535, 300)[3], 128);
    EXPECT_EQ(texel(767, kShapeMaskRow + 255)[3], masks.back());
    EXPECT_EQ(texel(768, kShapeMaskRow)[0], 0);
    EXPECT_EQ(texel(1088, kMakeupLutRow + 98)[3], lut.back());
    EXPECT_EQ(texel(1089, kMakeupLutRow)[0], 0);

    // The float form puts the same values as fractions of 255.
    const auto floats = packMakeupAtlas(MakeupAtlasInputs<float>{});
    EXPECT_FLOAT_EQ(floats[0], 128.0f / 255.0f);
    EXPECT_EQ(floats[3], 0.0f);
}

TEST(StageAtlases, BlocksOfTheWrongSizeAreRefused) {
    const auto small = counting<float>(64 * 64, 0.0f);
    EXPECT_THROW(packWarpAtlas({{64, 64, small}, {}, {}}), std::invalid_argument);
    const auto tooWide = counting<float>(385 * 2, 0.0f);
    EXPECT_THROW(packWarpAtlas({{}, {}, {385, 2, tooWide}}), std::invalid_argument);
    const auto tooTall = counting<float>(2 * 257, 0.0f);
    EXPECT_THROW(packWarpAtlas({{}, {}, {2, 257, tooTall}}), std::invalid_argument);
    // Texels that do not fill the stated size.
    const auto short1 = counting<float>(10, 0.0f);
    EXPECT_THROW(packWarpAtlas({{}, {}, {4, 4, short1}}), std::invalid_argument);
    const auto tiles = counting<uint8_t>(1536 * 511, 0);
    EXPECT_THROW(packMakeupAtlas(MakeupAtlasInputs<uint8_t>{{1536, 511, tiles}, {}, {}}), std::invalid_argument);
}

} // namespace
