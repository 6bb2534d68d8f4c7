#include "face/segmentation_maps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace orvane::face_detail {
namespace {

// Six logits whose face-skin share is p (the rest spread over background).
std::array<float, 6> withFaceShare(float p) {
    return {std::log(1.0f - p), -100.0f, -100.0f, std::log(p), -100.0f, -100.0f};
}

TEST(SemanticFunctions, ThresholdFade) {
    EXPECT_NEAR(semanticSkin(withFaceShare(0.7f).data()), 0.0f, 1e-4);
    EXPECT_NEAR(semanticSkin(withFaceShare(0.825f).data()), 0.5f, 1e-4);
    EXPECT_NEAR(semanticSkin(withFaceShare(0.95f).data()), 1.0f, 1e-6);
    std::array<float, 6> bad = withFaceShare(0.9f);
    bad[4] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(semanticSkin(bad.data()), 0.0f);
    EXPECT_EQ(semanticAnySkin(bad.data()), 0.0f);
    EXPECT_EQ(semanticHead(bad.data()), 0.0f);
}

TEST(ConservativeMap, ErodesToTheOuterRing) {
    std::vector<float> logits(kSegmentPixels * 6);
    for (std::size_t p = 0; p < kSegmentPixels; ++p) {
        const auto l = withFaceShare(0.99f);
        std::copy(l.begin(), l.end(), logits.begin() + static_cast<std::ptrdiff_t>(p * 6));
    }
    const auto map = conservativeMap(logits.data(), semanticSkin);
    EXPECT_EQ(map[0], 0.0f);
    EXPECT_EQ(map[255], 0.0f);
    EXPECT_EQ(map[255 * 256 + 10], 0.0f);
    EXPECT_FLOAT_EQ(map[256 + 1], 1.0f);
    EXPECT_FLOAT_EQ(map[128 * 256 + 128], 1.0f);
}

TEST(AtlasLayout, TilesForOneTwoAndFiveFaces) {
    std::vector<Box4> boxes(5, Box4{100, 100, 50, 50});
    EXPECT_EQ(atlasLayout(std::span(boxes).first(1), 640, 480).tileBoxes[0], (Box4{2, 2, 252, 252}));
    const auto two = atlasLayout(std::span(boxes).first(2), 640, 480);
    EXPECT_EQ(two.tileBoxes[1], (Box4{130, 2, 124, 124}));
    const auto five = atlasLayout(boxes, 640, 480);
    EXPECT_EQ(five.tileBoxes[4], (Box4{87, 87, 81, 81}));
    // 50 x 256 / 640 = 20 < 24: the looser 3.2 crop, reaching 0.42 above the centre.
    EXPECT_EQ(five.sourceBoxes[0], (Box4{100 - 80, 100 - 0.42f * 160, 160, 160}));
}

TEST(FillSegmentInput, LeavesPixelsBetweenTilesBlack) {
    FaceInput in;
    in.width = in.height = 64;
    in.pixels.assign(64u * 64u * 4u, 255);
    std::vector<float> tensor(kSegmentPixels * 3, 0.5f);
    const std::vector<Box4> sources = {{0, 0, 64, 64}, {0, 0, 64, 64}};
    const std::vector<Box4> tiles = {{2, 2, 124, 124}, {130, 2, 124, 124}};
    fillSegmentInput(tensor, in, sources, tiles);
    EXPECT_FLOAT_EQ(tensor[(10 * 256 + 10) * 3], 1.0f);
    EXPECT_EQ(tensor[(10 * 256 + 128) * 3], 0.0f);
    EXPECT_EQ(tensor[(200 * 256 + 10) * 3 + 2], 0.0f);
}

TEST(IntersectSemanticAtlas, ValidatesItsArguments) {
    std::vector<std::uint8_t> mask(16u * 16u * 4u, 255);
    const std::vector<float> map(kSegmentPixels, 1.0f);
    EXPECT_NO_THROW(intersectSemanticAtlas(mask, 16, map, {0, 0, 64, 64}, 64, 64, {128, 0, 128, 128}));
    EXPECT_THROW(intersectSemanticAtlas(mask, 16, map, {0, 0, 64, 64}, 64, 64, {128.5f, 0, 128, 128}),
                 std::invalid_argument);
    std::vector<std::uint8_t> wrong(100, 255);
    EXPECT_THROW(intersectSemanticAtlas(wrong, 16, map, {0, 0, 64, 64}, 64, 64, {0, 0, 128, 128}),
                 std::invalid_argument);
    EXPECT_THROW(intersectSemanticAtlas(mask, 16, std::vector<float>(10), {0, 0, 64, 64}, 64, 64, {0, 0, 128, 128}),
                 std::invalid_argument);
    EXPECT_THROW(intersectSemanticAtlas(mask, 16, map, {0, 0, std::nanf(""), 64}, 64, 64, {0, 0, 128, 128}),
                 std::invalid_argument);
    try {
        intersectSemanticAtlas(mask, 0, map, {0, 0, 64, 64}, 64, 64, {0, 0, 128, 128});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "face_semantic_crop");
    }
}

TEST(IntersectSemanticAtlas, ClearsOutsideTheFaceAndCountsRemovedRed) {
    // 8 x 8 mask over a 64 x 64 frame; the face's source box is the left half.
    std::vector<std::uint8_t> mask(8u * 8u * 4u, 200);
    std::vector<float> map(kSegmentPixels, 0.5f);
    const std::uint64_t removed = intersectSemanticAtlas(mask, 8, map, {0, 0, 32, 64}, 64, 64, {0, 0, 256, 256});
    // Left half: weight 0.5 (not below 0.5, kept at 100); right half: outside the tile, weight 0.
    EXPECT_EQ(mask[(0 * 8 + 1) * 4], 100);
    EXPECT_EQ(mask[(0 * 8 + 1) * 4 + 3], 200); // alpha untouched
    EXPECT_EQ(mask[(0 * 8 + 6) * 4], 0);
    EXPECT_EQ(removed, 32u);
}

TEST(DecodeSkinMaps, RefusesOtherShapes) {
    const std::vector<float> logits(kSegmentPixels * 5);
    const std::array<std::int64_t, 4> shape = {1, 256, 256, 5};
    try {
        decodeSkinMaps(shape, logits);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "face_semantic_shape");
    }
    const std::array<std::int64_t, 4> claimed = {1, 256, 256, 6}; // right shape, too few values
    EXPECT_THROW(decodeSkinMaps(claimed, logits), std::runtime_error);
}

} // namespace
} // namespace orvane::face_detail
