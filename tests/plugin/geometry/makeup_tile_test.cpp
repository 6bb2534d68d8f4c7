// Makeup layers and tiles: the stage patches blended for the amounts, the tile laid over the face
// through the material mesh with its masks and colour changes, the inner-lip gate on lip colour,
// and the faces that get no tile (non-finite landmarks, too small), which leave the tile untouched.
#include "geometry/makeup/makeup_tile.h"

#include "geometry_test_support.h"
#include "makeup_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace makeup {
namespace {

std::vector<float> flatten(const orvane::geometry::Landmarks& mesh) {
    std::vector<float> out;
    for (const auto& p : mesh) {
        out.push_back(p[0]);
        out.push_back(p[1]);
    }
    return out;
}

// Byte `channel` of the tile texel covering picture point (x, y); `half` 0 top, 1 bottom.
int at(const Tile& tile, double x, double y, int half, int channel) {
    const double x0 = tile.x0, y0 = tile.y0, side = tile.side;
    const auto c = static_cast<std::size_t>(std::floor((x - x0) * 256.0 / side));
    const auto r = static_cast<std::size_t>(std::floor((y - y0) * 256.0 / side));
    return tile.rgba.at(((static_cast<std::size_t>(half) * 256 + r) * 256 + c) * 4 + static_cast<std::size_t>(channel));
}

const float* layer(const std::vector<float>& layers, int x, int y) {
    return &layers[(static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * kLayerComponents];
}

TEST(MakeupCombine, AmountsPickAndBlendTheirStages) {
    const auto v2 = test::parsed(test::smallSource(2));
    const auto v1 = test::parsed(test::smallSource(1));
    std::vector<float> layers(3, 7.0f);
    Values v;
    v.brow = 50.0f;  // exactly stage 1
    v.blush = 12.5f; // half of stage 0
    v.lip = 100.0f;  // stage 3
    combine(v2->data, v, layers);
    ASSERT_EQ(layers.size(), kLayerSize);
    // Brow (channel 1) stage 1 at (10, 10): (2, 2, -2) x 0.5.
    EXPECT_FLOAT_EQ(layer(layers, 11, 11)[0], 1.0f);
    EXPECT_FLOAT_EQ(layer(layers, 11, 11)[1], 1.0f);
    EXPECT_FLOAT_EQ(layer(layers, 11, 11)[2], -1.0f);
    EXPECT_FLOAT_EQ(layer(layers, 10, 0)[0], 0.0f); // brow stage 0 is not used at 50
    // Blush (channel 5) stage 0 at (50, 0): (6, 1, -6) x 0.5 x 0.5.
    EXPECT_FLOAT_EQ(layer(layers, 50, 0)[0], 1.5f);
    EXPECT_FLOAT_EQ(layer(layers, 51, 1)[1], 0.25f);
    // Lip (channel 0) stage 3 at (0, 30): log gains in components 3..5, colour untouched.
    EXPECT_FLOAT_EQ(layer(layers, 0, 30)[3], 0.5f);
    EXPECT_FLOAT_EQ(layer(layers, 0, 30)[4], 2.0f);
    EXPECT_FLOAT_EQ(layer(layers, 0, 30)[0], 0.0f);
    EXPECT_FLOAT_EQ(layer(layers, 2, 30)[3], 0.0f); // outside the 2 x 2 patch

    // Version 1: the lip stamp is a colour change like the others.
    combine(v1->data, v, layers);
    EXPECT_FLOAT_EQ(layer(layers, 0, 30)[0], 0.5f);
    EXPECT_FLOAT_EQ(layer(layers, 0, 30)[3], 0.0f);

    // Amounts off (0, negative, NaN) and a broken material give zeros.
    const Values off{0.0f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    Data broken;
    for (const auto& [material, amounts] : {std::pair{&v2->data, off}, std::pair{&broken, v}}) {
        combine(*material, amounts, layers);
        ASSERT_EQ(layers.size(), kLayerSize);
        for (const float f : layers)
            ASSERT_EQ(f, 0.0f);
    }
}

TEST(MakeupTile, AFaceWithoutAmountsGetsItsMasksAndNoColour) {
    const auto mesh = flatten(orvane::test::syntheticMesh(400.0, 300.0, 200.0));
    std::vector<float> layers;
    combine(data(), Values{}, layers);
    Tile tile;
    ASSERT_TRUE(rasterTile(data(), layers, mesh.data(), tile));
    ASSERT_EQ(tile.rgba.size(), kTileBytes);
    EXPECT_NEAR(tile.faceWidth, 200.0f, 0.5f);
    // The tile holds the face and its widened outline, centred on it.
    EXPECT_LT(tile.x0, 400.0f - 130.0f);
    EXPECT_GT(tile.x0 + tile.side, 400.0f + 130.0f);
    for (std::size_t i = 0; i < kTileBytes / 2; i += 4)
        ASSERT_TRUE(tile.rgba[i] == 128 && tile.rgba[i + 1] == 128 && tile.rgba[i + 2] == 128) << i;
    for (std::size_t i = kTileBytes / 2; i < kTileBytes; i += 4)
        ASSERT_TRUE(tile.rgba[i + 1] == 128 && tile.rgba[i + 2] == 128 && tile.rgba[i + 3] == 128) << i;
    const float* p = mesh.data();
    auto point = [&](int i) { return std::pair{p[2 * i], p[2 * i + 1]}; };
    const auto [noseX, noseY] = point(1);
    EXPECT_GT(at(tile, noseX, noseY, 0, 3), 200); // in the face
    EXPECT_GT(at(tile, noseX, noseY, 1, 0), 100); // skin
    const double corner[2] = {tile.x0 + 1.0f, tile.y0 + 1.0f};
    EXPECT_EQ(at(tile, corner[0], corner[1], 0, 3), 0);
    EXPECT_EQ(at(tile, corner[0], corner[1], 1, 0), 0);
}

TEST(MakeupTile, FacesThatGetNoTileLeaveItUntouched) {
    std::vector<float> layers;
    Values v;
    v.lip = 60.0f;
    combine(data(), v, layers);
    Tile kept;
    kept.x0 = 1.0f;
    kept.y0 = 2.0f;
    kept.side = 3.0f;
    kept.faceWidth = 4.0f;
    kept.rgba.assign(16, 9);
    auto untouched = [&](const Tile& t) {
        return t.x0 == 1.0f && t.y0 == 2.0f && t.side == 3.0f && t.faceWidth == 4.0f &&
               t.rgba == std::vector<std::uint8_t>(16, 9);
    };

    auto withNan = flatten(orvane::test::syntheticMesh(400.0, 300.0, 200.0));
    withNan[2 * 300 + 1] = std::numeric_limits<float>::quiet_NaN();
    auto withInf = flatten(orvane::test::syntheticMesh(400.0, 300.0, 200.0));
    withInf[0] = std::numeric_limits<float>::infinity();
    // Face width 4: the outline widened by 1.3 spans under 8 / 1.02 pixels.
    const auto tiny = flatten(orvane::test::syntheticMesh(50.0, 50.0, 4.0));
    const auto good = flatten(orvane::test::syntheticMesh(400.0, 300.0, 200.0));
    Data broken;
    const std::vector<float> shortLayers(100, 0.0f);
    struct Case {
        const char* name;
        const Data* material;
        const std::vector<float>* layers;
        const float* landmarks;
    };
    const Case cases[] = {
        {"NaN landmark", &data(), &layers, withNan.data()},
        {"infinite landmark", &data(), &layers, withInf.data()},
        {"tiny face", &data(), &layers, tiny.data()},
        {"broken material", &broken, &layers, good.data()},
        {"layer buffer of the wrong size", &data(), &shortLayers, good.data()},
        {"no landmarks", &data(), &layers, nullptr},
    };
    for (const Case& c : cases) {
        Tile t = kept;
        EXPECT_FALSE(rasterTile(*c.material, *c.layers, c.landmarks, t)) << c.name;
        EXPECT_TRUE(untouched(t)) << c.name;
    }
    // A face a little larger than that does get a tile.
    Tile t = kept;
    EXPECT_TRUE(rasterTile(data(), layers, flatten(orvane::test::syntheticMesh(50.0, 50.0, 12.0)).data(), t));
}

// A material whose mesh is two triangles over a square of the picture, every vertex at the same
// material point so the whole square samples one uniform lip gain, with the inner-lip contour a
// circle in the middle of the square.
struct LipScene {
    std::unique_ptr<test::Material> material;
    std::vector<float> landmarks;
    static constexpr double kCentre = 205.0, kRadius = 80.0;
    double sigma = 0.0; // gate softness in picture pixels
};

LipScene lipScene(int version) {
    MaterialSource s = test::smallSource(version);
    for (float& v : s.uv)
        v = 20.0f;
    s.triangles = {{0, 1, 2}, {1, 3, 2}};
    for (std::size_t st = 0; st < 4; ++st) {
        PatchSource& p = s.patches[st];
        p.x = p.y = 0;
        p.w = p.h = 40;
        p.scale = 0.003f;
        p.pixels.clear();
        for (int i = 0; i < 40 * 40; ++i)
            p.pixels.insert(p.pixels.end(), {100, -100, 50}); // gains 0.3, -0.3, 0.15
    }
    s.lipSoftness = 0.09f;
    LipScene scene;
    scene.material = test::parsed(s);
    scene.landmarks.assign(2 * 478, static_cast<float>(LipScene::kCentre));
    auto put = [&](int i, double x, double y) {
        scene.landmarks[2 * static_cast<std::size_t>(i)] = static_cast<float>(x);
        scene.landmarks[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(y);
    };
    put(0, 100, 100);
    put(1, 310, 100);
    put(2, 100, 310);
    put(3, 310, 310);
    put(234, 100, 205);
    put(454, 310, 205);
    const auto& contour = scene.material->data.lipContour;
    for (std::size_t k = 0; k < contour.size(); ++k) {
        const double a = 2.0 * 3.14159265358979 * static_cast<double>(k) / static_cast<double>(contour.size());
        put(contour[k], LipScene::kCentre + LipScene::kRadius * std::cos(a),
            LipScene::kCentre + LipScene::kRadius * std::sin(a));
    }
    scene.sigma = 210.0 * 0.09;
    return scene;
}

TEST(MakeupTile, LipColourStaysOutsideTheInnerLipContour) {
    const LipScene scene = lipScene(2);
    ASSERT_TRUE(scene.material->data.ok);
    Values v;
    v.lip = 100.0f;
    std::vector<float> layers;
    combine(scene.material->data, v, layers);
    Tile tile;
    ASSERT_TRUE(rasterTile(scene.material->data, layers, scene.landmarks.data(), tile));
    const double full = 0.3 * 127.0 / 0.6; // 63.5 bytes
    // Deep inside the contour (the open mouth): no gain.
    EXPECT_NEAR(at(tile, LipScene::kCentre, LipScene::kCentre, 1, 1), 128, 1);
    EXPECT_NEAR(at(tile, LipScene::kCentre, LipScene::kCentre, 1, 2), 128, 1);
    // Three sigma inside: almost none.
    const double inside = LipScene::kCentre + LipScene::kRadius - 3.0 * scene.sigma;
    EXPECT_NEAR(at(tile, inside, LipScene::kCentre, 1, 1), 128 + full * 0.00135, 1.5);
    // On the contour (a contour point): half.
    EXPECT_NEAR(at(tile, LipScene::kCentre + LipScene::kRadius, LipScene::kCentre, 1, 1), 128 + full * 0.5, 4);
    EXPECT_NEAR(at(tile, LipScene::kCentre + LipScene::kRadius, LipScene::kCentre, 1, 2), 128 - full * 0.5, 4);
    // Well outside it (the lips): the whole gain; the colour half stays neutral.
    EXPECT_NEAR(at(tile, 108, 108, 1, 1), 128 + full, 1.5);
    EXPECT_NEAR(at(tile, 108, 108, 1, 2), 128 - full, 1.5);
    EXPECT_NEAR(at(tile, 108, 108, 1, 3), 128 + full / 2, 1.5);
    EXPECT_EQ(at(tile, 108, 108, 0, 0), 128);
    // Masks come from the mask map wherever the mesh lies.
    EXPECT_EQ(at(tile, 108, 108, 0, 3), 200);
    EXPECT_EQ(at(tile, 108, 108, 1, 0), 100);
}

TEST(MakeupTile, AVersionOneMaterialHasNoLipGains) {
    const LipScene scene = lipScene(1);
    ASSERT_TRUE(scene.material->data.ok);
    Values v;
    v.lip = 100.0f;
    std::vector<float> layers;
    combine(scene.material->data, v, layers);
    Tile tile;
    ASSERT_TRUE(rasterTile(scene.material->data, layers, scene.landmarks.data(), tile));
    for (std::size_t i = kTileBytes / 2; i < kTileBytes; i += 4)
        ASSERT_TRUE(tile.rgba[i + 1] == 128 && tile.rgba[i + 2] == 128 && tile.rgba[i + 3] == 128) << i;
    // The lip stamp changes the colour instead: 0.3 x 127/24 bytes of L.
    EXPECT_NEAR(at(tile, 108, 108, 0, 0), 128 + 0.3 * 127.0 / 24.0, 1.0);
    EXPECT_NEAR(at(tile, LipScene::kCentre, LipScene::kCentre, 0, 1), 128 - 0.3 * 127.0 / 24.0, 1.0);
}

} // namespace
} // namespace makeup

namespace makeup {
namespace {

TEST(MakeupTile, WhereTheMeshOverlapsItselfTheLayerInFrontStands) {
    // Three triangles over one corner of the picture, as a face folds when it turns away: A faces
    // the camera and its material lies near the nose tip, under the lip patch; the later B faces
    // the camera farther out, under the brow patch; the last, C, lies nearer the nose tip still,
    // under the brow patch too, but is folded (its corners turn the other way in the picture).
    // Where they overlap, A's colour and lip gain stand; B shows where it alone covers.
    MaterialSource s = test::smallSource(2);
    s.triangles = {{0, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (std::size_t i = 0; i < 514; ++i)
        s.uv[2 * i] = s.uv[2 * i + 1] = 200.0f;
    const auto uvAt = [&](std::size_t i, float u, float v) {
        s.uv[2 * i] = u;
        s.uv[2 * i + 1] = v;
    };
    uvAt(1, 50, 50); // the nose tip
    uvAt(0, 30, 30);
    uvAt(2, 40, 30);
    uvAt(3, 30, 40);
    uvAt(4, 85, 85);
    uvAt(5, 95, 85);
    uvAt(6, 85, 95);
    uvAt(7, 55, 55);
    uvAt(8, 65, 55);
    uvAt(9, 55, 65);
    PatchSource& lip = s.patches[3];
    lip.x = lip.y = 0;
    lip.w = lip.h = 45;
    lip.scale = 0.003f;
    lip.pixels.clear();
    for (int i = 0; i < 45 * 45; ++i)
        lip.pixels.insert(lip.pixels.end(), {100, -100, 50});
    PatchSource& brow = s.patches[7];
    brow.x = brow.y = 50;
    brow.w = brow.h = 60;
    brow.scale = 0.1f;
    brow.pixels.clear();
    for (int i = 0; i < 60 * 60; ++i)
        brow.pixels.insert(brow.pixels.end(), {100, 0, 0}); // L + 10
    const auto material = test::parsed(s);
    ASSERT_TRUE(material->data.ok);

    std::vector<float> landmarks(2 * 478, 205.0f);
    auto put = [&](std::size_t i, float x, float y) {
        landmarks[2 * i] = x;
        landmarks[2 * i + 1] = y;
    };
    put(0, 100, 100);
    put(2, 310, 100);
    put(3, 100, 310);
    put(4, 150, 100);
    put(5, 310, 100);
    put(6, 310, 310);
    put(7, 100, 100);
    put(8, 100, 310); // u and v swapped against A: folded
    put(9, 310, 100);
    put(234, 100, 205);
    put(454, 310, 205);
    for (std::size_t k = 0; k < material->data.lipContour.size(); ++k) // a small inner lip far from the probes
        put(static_cast<std::size_t>(material->data.lipContour[k]),
            120.0f + 3.0f * std::cos(0.3f * static_cast<float>(k)),
            290.0f + 3.0f * std::sin(0.3f * static_cast<float>(k)));

    Values v;
    v.lip = v.brow = 100.0f;
    std::vector<float> layers;
    combine(material->data, v, layers);
    Tile tile;
    ASSERT_TRUE(rasterTile(material->data, layers, landmarks.data(), tile));
    const int coloured = 128 + static_cast<int>(std::lround(10.0 * 127.0 / 24.0));
    const int gained = 128 + static_cast<int>(std::lround(0.3 * 127.0 / 0.6));
    struct Probe {
        const char* name;
        double x, y;
        int colour, gain;
    };
    const Probe probes[] = {
        {"A, B and the folded C", 250, 120, 128, gained},
        {"A and the folded C", 120, 200, 128, gained},
        {"B only", 300, 250, coloured, 128},
    };
    for (const Probe& p : probes) {
        EXPECT_NEAR(at(tile, p.x, p.y, 0, 0), p.colour, 1) << p.name;
        EXPECT_NEAR(at(tile, p.x, p.y, 1, 1), p.gain, 1) << p.name;
    }
}

TEST(MakeupTile, NumbersTheFormatDoesNotCheckCannotBreakATile) {
    // Patch scales and vertex positions are not checked by the reader: NaN and huge values still
    // give a tile of plain bytes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MaterialSource s = test::smallSource(2);
    s.triangles = {{0, 1, 2}, {1, 3, 2}};
    for (std::size_t i = 0; i < 514; ++i) {
        s.uv[2 * i] = i == 1 ? nan : 1e30f;
        s.uv[2 * i + 1] = i == 2 ? -1e30f : 20.0f;
    }
    for (PatchSource& p : s.patches)
        p.scale = nan;
    s.patches[8].scale = 1e30f;
    const auto material = test::parsed(s);
    ASSERT_TRUE(material->data.ok);
    const LipScene scene = lipScene(2);
    Values v;
    v.lip = v.brow = v.lash = v.eye = 100.0f;
    std::vector<float> layers;
    combine(material->data, v, layers);
    Tile tile;
    ASSERT_TRUE(rasterTile(material->data, layers, scene.landmarks.data(), tile));
    EXPECT_EQ(tile.rgba.size(), kTileBytes);
}

} // namespace
} // namespace makeup
