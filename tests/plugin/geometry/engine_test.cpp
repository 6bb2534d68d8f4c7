// The geometry engine on tiny generated models, and the reading of the mesh model's outputs for a
// turned region.
#include "face/mesh_stage.h"
#include "face/ort/ort_loader.h"
#include "face/rotated_mesh.h"
#include "geometry/geometry_engine.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace orvane {
namespace {

const std::filesystem::path tinyModels = ORVANE_TEST_TINY_MODELS;

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Landmark values of a plausible face in crop pixels: every point at the crop centre except the
// cheeks and eye corners.
std::vector<float> cropFace() {
    std::vector<float> v(face_detail::kMeshValues, 128.0f);
    const auto put = [&](std::size_t k, float x, float y) {
        v[3 * k] = x;
        v[3 * k + 1] = y;
    };
    put(234, 64, 128);
    put(454, 192, 128);
    put(33, 96, 110);
    put(263, 160, 110);
    return v;
}

TEST(RotatedMesh, MapsCropPixelsBackThroughTheTurn) {
    std::vector<float> values = cropFace();
    values[0] = 256.0f; // landmark 0 at (256, 128): the crop's right edge, middle
    values[1] = 128.0f;
    values[2] = 12.8f;
    const std::vector<float> logit = {20.0f};
    face_detail::RegionLandmarks out{};
    double score = -1.0;
    const face_detail::RotatedRegion turned{300.0f, 200.0f, 100.0f, static_cast<float>(std::numbers::pi / 2)};
    ASSERT_TRUE(face_detail::readRotatedMesh(turned, values, logit, out, score));
    // A quarter turn: the crop's x axis points down the frame; side = 150.
    EXPECT_NEAR(out[0][0], 300.0f, 1e-3);
    EXPECT_NEAR(out[0][1], 275.0f, 1e-3);
    EXPECT_NEAR(out[0][2], 7.5f, 1e-4);
    EXPECT_NEAR(score, 1.0 / (1.0 + std::exp(-20.0)), 1e-12);
}

TEST(RotatedMesh, PresenceAndPlausibility) {
    const face_detail::RotatedRegion region{300.0f, 200.0f, 100.0f, 0.0f};
    face_detail::RegionLandmarks out{};
    struct Case {
        const char* what;
        float logit;
        bool ok;
        double score; // -1: left unchanged
    };
    const Case cases[] = {{"logit +100 clamps to 80", 100.0f, true, 1.0 / (1.0 + std::exp(-80.0))},
                          {"logit -100: scored, no face", -100.0f, false, 1.0 / (1.0 + std::exp(80.0))},
                          {"NaN logit: score unchanged", std::nanf(""), false, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double score = -1.0;
        EXPECT_EQ(face_detail::readRotatedMesh(region, cropFace(), std::vector<float>{c.logit}, out, score), c.ok);
        EXPECT_EQ(score, c.score);
    }
    // Eye span at 0.9 face widths (or 0.3) is refused however sure the model is.
    for (const float eyeHalf : {57.6f, 19.2f}) {
        std::vector<float> v = cropFace();
        v[3 * 33] = 128.0f - eyeHalf;
        v[3 * 263] = 128.0f + eyeHalf;
        double score = 0.0;
        EXPECT_FALSE(face_detail::readRotatedMesh(region, v, std::vector<float>{20.0f}, out, score));
    }
    std::vector<float> nan = cropFace();
    nan[5] = std::nanf("");
    double score = 0.0;
    EXPECT_FALSE(face_detail::readRotatedMesh(region, nan, std::vector<float>{20.0f}, out, score));
    EXPECT_EQ(errorOf([&] {
                  face_detail::readRotatedMesh(region, std::vector<float>(1404), std::vector<float>{1.0f}, out, score);
              }),
              "face_mesh_shape");
    EXPECT_EQ(errorOf([&] { face_detail::readRotatedMesh(region, cropFace(), std::vector<float>(2), out, score); }),
              "face_mesh_shape");
}

class TinyEngine : public ::testing::Test {
protected:
    static std::unique_ptr<geometry::Engine> make(const char* set, bool gpu = false) {
        return geometry::modelEngines(tinyModels / set, ORVANE_TEST_ORT_PATH)(gpu);
    }
};

TEST_F(TinyEngine, FindsAndMeshesAWhiteSquare) {
    auto engine = make("good", true);
    // Asked for DirectML, which this build does not have: CPU after the attempt.
    EXPECT_EQ(engine->providerMode, geometry::kCpuAfterDirectMl);
    EXPECT_EQ(make("good")->providerMode, geometry::kCpuOnly);
    auto in = test::frame(320, 240, 1, 1000.0);
    // A white square of two cells centred on a stride-32 cell centre.
    for (std::uint32_t y = 112; y < 176; ++y)
        for (std::uint32_t x = 144; x < 208; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                in->pixels[(static_cast<std::size_t>(y) * 320 + x) * 4 + c] = 255;
    const auto found = engine->detect(*in);
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found[0].cx, 176.0f, 1.0f);
    EXPECT_NEAR(found[0].cy, 144.0f, 1.0f);
    geometry::Landmarks mesh{};
    double score = 0.0;
    EXPECT_TRUE(engine->mesh(*in, {176.0f, 144.0f, 64.0f, 0.0f}, mesh, score));
    EXPECT_GT(score, 0.99);
    // A region under 38 pixels of crop is not meshed and leaves the score alone.
    score = -1.0;
    EXPECT_FALSE(engine->mesh(*in, {176.0f, 144.0f, 25.0f, 0.0f}, mesh, score));
    EXPECT_EQ(score, -1.0);
}

TEST_F(TinyEngine, ModelsOfAnotherShapeAreErrors) {
    auto in = test::frame(320, 240, 1, 1000.0);
    EXPECT_EQ(errorOf([&] { make("detector_bbox16_wide")->detect(*in); }), "face_detector_shape");
    EXPECT_NE(errorOf([&] { make("detector_missing_kps32")->detect(*in); }), ""); // ONNX Runtime's own error
    geometry::Landmarks mesh{};
    double score = 0.0;
    EXPECT_EQ(errorOf([&] { make("mesh_468_points")->mesh(*in, {160, 120, 100, 0}, mesh, score); }), "face_mesh_shape");
    EXPECT_EQ(errorOf([&] {
                  make("mesh_two_presence")->mesh(*in, {160, 120, 100, 0}, mesh, score);
              }),
              "face_mesh_shape");
    score = -1.0;
    EXPECT_FALSE(make("mesh_nan_presence")->mesh(*in, {160, 120, 100, 0}, mesh, score));
    EXPECT_EQ(score, -1.0);
    EXPECT_EQ(errorOf([&] { make("segmenter_missing"); }), ""); // the geometry engine needs no segmenter
    EXPECT_NE(errorOf([&] { geometry::modelEngines(tinyModels / "no_such_set", ORVANE_TEST_ORT_PATH)(false); }), "");
}

} // namespace
} // namespace orvane
