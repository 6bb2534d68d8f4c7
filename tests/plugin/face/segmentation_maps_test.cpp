#include "face/segmentation_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

// The cut in its plain form: every texel of the whole mask weighed on its own.
std::uint64_t plainCut(std::vector<std::uint8_t>& mask, std::uint32_t n, const std::vector<float>& map,
                       const Box4& frame, float W, float H, const Box4& tile) {
    std::uint64_t removed = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t c = 0; c < n; ++c) {
            std::uint8_t* px = &mask[(static_cast<std::size_t>(i) * n + c) * 4];
            if (px[0] == 0 && px[1] == 0 && px[2] == 0)
                continue;
            const float X = (static_cast<float>(c) + 0.5f) * W / static_cast<float>(n);
            const float Y = (static_cast<float>(i) + 0.5f) * H / static_cast<float>(n);
            const float u = (X - frame[0]) * tile[2] / frame[2] + tile[0] - 0.5f;
            const float v = (Y - frame[1]) * tile[3] / frame[3] + tile[1] - 0.5f;
            float w = 0.0f;
            if (u >= tile[0] && u <= tile[0] + tile[2] - 1.0f && v >= tile[1] && v <= tile[1] + tile[3] - 1.0f) {
                const auto ul = static_cast<std::size_t>(u), vt = static_cast<std::size_t>(v);
                const std::size_t ur = std::min<std::size_t>(ul + 1, 255), vb = std::min<std::size_t>(vt + 1, 255);
                const float fu = u - static_cast<float>(ul), fv = v - static_cast<float>(vt);
                w = (1.0f - fv) * ((1.0f - fu) * map[vt * 256 + ul] + fu * map[vt * 256 + ur]) +
                    fv * ((1.0f - fu) * map[vb * 256 + ul] + fu * map[vb * 256 + ur]);
                w = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f;
            }
            const bool hadRed = px[0] != 0;
            for (int k = 0; k < 3; ++k)
                px[k] = static_cast<std::uint8_t>(std::lround(static_cast<float>(px[k]) * w));
            removed += hadRed && w < 0.5f ? 1u : 0u;
        }
    return removed;
}

TEST(IntersectSemanticAtlas, TheCutEqualsItsPlainFormByteForByte) {
    // A map with smooth values, values beyond 0..1 and non-finite ones; a mask of varied bytes with
    // texels whose first three channels are zero; crops that reach past the frame, cells not at the
    // atlas origin, mask sides and scanned ranges that are not multiples of four.
    std::vector<float> map(kSegmentPixels);
    for (std::size_t p = 0; p < kSegmentPixels; ++p) {
        const auto t = static_cast<float>(p);
        map[p] = 0.5f + 0.8f * std::sin(t * 0.013f) * std::cos(t * 0.0071f);
        if (p % 97 == 0)
            map[p] = std::numeric_limits<float>::quiet_NaN();
        else if (p % 89 == 0)
            map[p] = std::numeric_limits<float>::infinity();
        else if (p % 83 == 0)
            map[p] = -std::numeric_limits<float>::infinity();
    }
    struct Case {
        const char* name;
        std::uint32_t n;
        Box4 frame;
        float W, H;
        Box4 tile;
        std::array<std::uint32_t, 2> rows, columns;
    };
    const Case cases[] = {
        {"whole mask, one cell", 640, {300, 80, 520, 520}, 1280, 720, {2, 2, 252, 252}, {0, 640}, {0, 640}},
        {"a narrowed scan", 67, {-20, 10, 90, 90}, 100, 80, {130, 2, 124, 124}, {3, 61}, {5, 66}},
        {"a crop past the corner", 101, {60, 50, 70, 70}, 120, 90, {87, 87, 81, 81}, {0, 101}, {1, 98}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(c.n) * c.n * 4);
        std::uint32_t state = 12345;
        for (std::size_t k = 0; k < mask.size(); ++k) {
            state = state * 1664525u + 1013904223u;
            mask[k] = static_cast<std::uint8_t>(state >> 24);
        }
        for (std::size_t t = 0; t < mask.size() / 4; t += 5)
            mask[4 * t] = mask[4 * t + 1] = mask[4 * t + 2] = 0;
        // Outside the scanned ranges the mask holds nothing, as the callers promise.
        for (std::uint32_t i = 0; i < c.n; ++i)
            for (std::uint32_t x = 0; x < c.n; ++x)
                if (i < c.rows[0] || i >= c.rows[1] || x < c.columns[0] || x >= c.columns[1])
                    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>((i * c.n + x) * 4), 4, 0);
        std::vector<std::uint8_t> plain = mask;
        const std::uint64_t removed =
            intersectSemanticAtlas(mask, c.n, map, c.frame, static_cast<std::uint32_t>(c.W),
                                   static_cast<std::uint32_t>(c.H), c.tile, c.rows, c.columns);
        EXPECT_EQ(removed, plainCut(plain, c.n, map, c.frame, c.W, c.H, c.tile));
        EXPECT_GT(removed, 0u);
        EXPECT_TRUE(mask == plain);
    }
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

// Bit for bit: the decoder skips the softmax where the planes are plainly 0, which must change no
// value (not even a NaN of a nonsense pixel).
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(DecodeSkinMaps, GivesThePerPixelPlanesBitForBit) {
    // Every pixel has a leading class; the others lie around 2 below it (where the decoder stops
    // working the softmax out) or anywhere below; some pixels hold values that are not finite,
    // huge or below softmax's floor.
    std::mt19937 random(15);
    std::uniform_int_distribution<int> leading(0, 5);
    std::uniform_real_distribution<float> level(-8.0f, 8.0f), near(1.9f, 2.1f), far(0.0f, 12.0f), coin(0.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::array<float, 6> odd = {nan, inf, -inf, 3e38f, -3e38f, -2e30f};
    std::vector<float> logits(kSegmentPixels * kSegmentClasses);
    for (std::size_t p = 0; p < kSegmentPixels; ++p) {
        float* l = &logits[p * kSegmentClasses];
        const float top = level(random);
        const auto lead = static_cast<std::size_t>(leading(random));
        for (std::size_t k = 0; k < kSegmentClasses; ++k)
            l[k] = k == lead ? top : top - (coin(random) < 0.5f ? near(random) : far(random));
        if (p % 97 == 0)
            l[p % kSegmentClasses] = odd[(p / 97) % odd.size()];
        if (p % 389 == 0)
            std::fill(l, l + kSegmentClasses, -2e30f); // every logit below the floor
    }
    const std::array<std::int64_t, 4> shape = {1, 256, 256, 6};
    const SkinMaps maps = decodeSkinMaps(shape, logits);
    std::vector<float> head(kSegmentPixels);
    for (std::size_t p = 0; p < kSegmentPixels; ++p)
        head[p] = semanticHead(&logits[p * kSegmentClasses]);
    EXPECT_TRUE(sameBits(maps.head, head));
    EXPECT_TRUE(sameBits(maps.skin, conservativeMap(logits.data(), semanticSkin)));
    EXPECT_TRUE(sameBits(maps.anySkin, conservativeMap(logits.data(), semanticAnySkin)));
    // The case the decoder shortens is common here, and the planes are not all 0.
    EXPECT_GT(std::count_if(head.begin(), head.end(), [](float v) { return v > 0.0f; }), 1000);
}

} // namespace
} // namespace orvane::face_detail
