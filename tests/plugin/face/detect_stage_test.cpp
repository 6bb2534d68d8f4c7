#include "face/detect_stage.h"
#include "face/mesh_stage.h"
#include "face/row_sampling.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace orvane::face_detail {
namespace {

FaceInput frame(std::uint32_t w, std::uint32_t h, std::uint8_t value, std::uint8_t alpha = 255) {
    FaceInput in;
    in.width = w;
    in.height = h;
    in.pixels.assign(static_cast<std::size_t>(w) * h * 4, value);
    for (std::size_t i = 3; i < in.pixels.size(); i += 4)
        in.pixels[i] = alpha;
    return in;
}

TEST(DetectorInput, ScalesPadsAndPremultiplies) {
    DetectorTensor t;
    FaceInput in = frame(1280, 720, 200);
    in.pixels[0] = 10; // red of the first pixel goes to the third plane
    in.pixels[2] = 30; // blue to the first
    fillDetectorInput(in, 1280, t);
    EXPECT_EQ(t.tensorWidth, 1280u);
    EXPECT_EQ(t.tensorHeight, 736u);
    const std::size_t plane = 1280u * 736u;
    EXPECT_EQ(t.data[0], 30.0f);
    EXPECT_EQ(t.data[2 * plane], 10.0f);
    EXPECT_EQ(t.data[719u * 1280u], 200.0f);
    EXPECT_EQ(t.data[720u * 1280u], 0.0f); // padding rows stay zero

    fillDetectorInput(frame(1920, 1080, 200), 1280, t);
    EXPECT_EQ(t.scaledWidth, 1280u);
    EXPECT_EQ(t.scaledHeight, 720u);
    EXPECT_EQ(t.tensorHeight, 736u);
    fillDetectorInput(frame(1920, 1080, 200), 640, t);
    EXPECT_EQ(t.tensorWidth, 640u);
    EXPECT_EQ(t.tensorHeight, 384u);

    fillDetectorInput(frame(64, 48, 200, 0), 1280, t); // fully transparent: all zero
    for (float v : t.data)
        ASSERT_EQ(v, 0.0f);
    FaceInput broken = frame(64, 48, 200);
    broken.pixels.pop_back();
    EXPECT_THROW(fillDetectorInput(broken, 1280, t), std::invalid_argument);
}

// Pixels of many colours and alphas (a width that leaves pixels after the last group of four)
// come out as the plain per-pixel formula gives them, bit for bit.
TEST(DetectorInput, EveryPixelPremultipliedExactly) {
    FaceInput in = frame(37, 20, 0);
    for (std::size_t i = 0; i < in.pixels.size(); ++i)
        in.pixels[i] = static_cast<std::uint8_t>((i * 97 + i / 148 * 13 + 5) % 256);
    DetectorTensor t;
    fillDetectorInput(in, 1280, t);
    const std::size_t plane = static_cast<std::size_t>(t.tensorWidth) * t.tensorHeight;
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x) {
            const std::uint8_t* px = &in.pixels[(static_cast<std::size_t>(y) * in.width + x) * 4];
            const float alpha = static_cast<float>(px[3]) / 255.0f;
            const std::size_t at = static_cast<std::size_t>(y) * t.tensorWidth + x;
            ASSERT_EQ(t.data[at], static_cast<float>(px[2]) * alpha) << x << "," << y;
            ASSERT_EQ(t.data[plane + at], static_cast<float>(px[1]) * alpha) << x << "," << y;
            ASSERT_EQ(t.data[2 * plane + at], static_cast<float>(px[0]) * alpha) << x << "," << y;
        }
}

// A picture scaled down holds the bilinear samples at its pixels' centres.
TEST(DetectorInput, ScaledPicturesHoldBilinearSamples) {
    FaceInput in = frame(100, 60, 0);
    for (std::size_t i = 0; i < in.pixels.size(); ++i)
        in.pixels[i] = static_cast<std::uint8_t>((i * 89 + i / 400 * 31 + 7) % 256);
    DetectorTensor t;
    fillDetectorInput(in, 63, t);
    ASSERT_EQ(t.scaledWidth, 63u);
    ASSERT_EQ(t.scaledHeight, 38u);
    const float sx = 100.0f / 63.0f, sy = 60.0f / 38.0f;
    const std::size_t plane = static_cast<std::size_t>(t.tensorWidth) * t.tensorHeight;
    for (std::uint32_t y = 0; y < t.scaledHeight; ++y)
        for (std::uint32_t x = 0; x < t.scaledWidth; ++x) {
            const std::array<float, 3> want =
                sample(in, (static_cast<float>(x) + 0.5f) * sx - 0.5f, (static_cast<float>(y) + 0.5f) * sy - 0.5f);
            const std::size_t at = static_cast<std::size_t>(y) * t.tensorWidth + x;
            ASSERT_EQ(t.data[at], want[2]) << x << "," << y;
            ASSERT_EQ(t.data[plane + at], want[1]) << x << "," << y;
            ASSERT_EQ(t.data[2 * plane + at], want[0]) << x << "," << y;
        }
}

// The bilinear sample weighs each channel of the four pixels around a position, folded with the
// pixel's alpha, in one fixed order: the same value bit for bit wherever it is taken.
TEST(FrameSample, BilinearPremultipliedExactly) {
    FaceInput in = frame(23, 17, 0);
    for (std::size_t i = 0; i < in.pixels.size(); ++i)
        in.pixels[i] = static_cast<std::uint8_t>((i * 61 + i / 92 * 29 + 3) % 256);
    const auto plain = [&in](float x, float y) {
        std::array<float, 3> out{0.0f, 0.0f, 0.0f};
        const SampleAxis a = sampleAxis(x, in.width), d = sampleAxis(y, in.height);
        if (!a.inside || !d.inside)
            return out;
        const std::uint32_t xs[4] = {a.low, a.high, a.low, a.high}, ys[4] = {d.low, d.low, d.high, d.high};
        const float w[4] = {(1.0f - d.f) * (1.0f - a.f), (1.0f - d.f) * a.f, d.f * (1.0f - a.f), d.f * a.f};
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* p = &in.pixels[(static_cast<std::size_t>(ys[k]) * in.width + xs[k]) * 4];
            const float weight = w[k] * static_cast<float>(p[3]) * (1.0f / 255.0f);
            for (int c = 0; c < 3; ++c)
                out[static_cast<std::size_t>(c)] += weight * static_cast<float>(p[c]);
        }
        return out;
    };
    for (float y = -1.0f; y < 18.0f; y += 0.37f)
        for (float x = -1.0f; x < 24.0f; x += 0.41f)
            ASSERT_EQ(sample(in, x, y), plain(x, y)) << x << "," << y;
    EXPECT_EQ(sample(in, 22.0f, 16.0f), plain(22.0f, 16.0f)); // the last pixel, its own neighbour
}

// A row of positions (inside, on the last pixel, outside on every side, not a number; a count
// that leaves positions after the last group of four) gives what one sample at a time gives.
TEST(FrameSample, RowsOfPositionsAsOneAtATime) {
    FaceInput in = frame(29, 18, 0);
    for (std::size_t i = 0; i < in.pixels.size(); ++i)
        in.pixels[i] = static_cast<std::uint8_t>((i * 53 + i / 116 * 7 + 1) % 256);
    std::vector<float> xs, ys;
    for (float y = -1.3f; y < 19.0f; y += 0.53f)
        for (float x = -1.1f; x < 30.0f; x += 0.47f) {
            xs.push_back(x);
            ys.push_back(y);
        }
    for (const auto& [x, y] :
         {std::pair{28.0f, 17.0f}, std::pair{0.0f, 0.0f}, std::pair{28.001f, 3.0f}, std::pair{std::nanf(""), 2.0f},
          std::pair{4.0f, std::nanf("")}, std::pair{-1e9f, 1e9f}}) {
        xs.push_back(x);
        ys.push_back(y);
    }
    while (xs.size() % 4 != 3) { // a count not a multiple of four
        xs.push_back(5.5f + static_cast<float>(xs.size() % 4));
        ys.push_back(6.25f);
    }
    const std::size_t n = xs.size();
    std::vector<float> red(n, -1.0f), green(n, -1.0f), blue(n, -1.0f);
    sampleRow(in, xs.data(), ys.data(), n, 0.5f, red.data(), green.data(), blue.data());
    for (std::size_t k = 0; k < n; ++k) {
        const std::array<float, 3> one = sample(in, xs[k], ys[k]);
        ASSERT_EQ(red[k], one[0] * 0.5f) << xs[k] << "," << ys[k];
        ASSERT_EQ(green[k], one[1] * 0.5f) << xs[k] << "," << ys[k];
        ASSERT_EQ(blue[k], one[2] * 0.5f) << xs[k] << "," << ys[k];
    }
}

// Outputs for a 64 x 64 tensor: 64 cells at stride 8, 16 at 16, 4 at 32; all scores 0 but one.
struct Outputs {
    std::vector<float> values[12];
    std::vector<OutputView> views() const {
        std::vector<OutputView> out;
        const std::int64_t n[3] = {64, 16, 4}, c[4] = {1, 1, 4, 10};
        for (std::size_t kind = 0; kind < 4; ++kind)
            for (std::size_t k = 0; k < 3; ++k)
                out.push_back({{1, n[k], c[kind]}, values[kind * 3 + k]});
        return out;
    }
    Outputs() {
        const std::size_t n[3] = {64, 16, 4}, c[4] = {1, 1, 4, 10};
        for (std::size_t kind = 0; kind < 4; ++kind)
            for (std::size_t k = 0; k < 3; ++k)
                values[kind * 3 + k].assign(n[k] * c[kind], 0.0f);
    }
};

DetectorTensor tensor64() {
    DetectorTensor t;
    t.scaledWidth = t.scaledHeight = t.tensorWidth = t.tensorHeight = 64;
    return t;
}

TEST(DetectorDecode, ScoresBoxesAndPoints) {
    Outputs o;
    // Stride 16, cell 5 (column 1, row 1): cls 0.81, obj 1 -> score 0.9.
    o.values[1][5] = 0.81f;
    o.values[4][5] = 1.0f;
    o.values[7][5 * 4 + 0] = 0.5f;
    o.values[7][5 * 4 + 1] = 0.25f;
    o.values[7][5 * 4 + 2] = std::log(2.0f);
    o.values[10][5 * 10 + 0] = 0.1f;
    // Stride 8, cell 0: above 1 and negative are clamped -> sqrt(1 x 0) = 0, skipped; NaN skipped.
    o.values[0][0] = 2.0f;
    o.values[3][0] = -1.0f;
    o.values[0][1] = std::numeric_limits<float>::quiet_NaN();
    o.values[3][1] = 1.0f;
    const auto views = o.views();
    const auto found = decodeDetections(views, tensor64(), 128, 128); // frame twice the tensor
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].score, 0.9f, 1e-6);
    EXPECT_FLOAT_EQ(found[0].cx, (0.5f + 1) * 16 * 2);
    EXPECT_FLOAT_EQ(found[0].cy, (0.25f + 1) * 16 * 2);
    EXPECT_FLOAT_EQ(found[0].w, 2 * 16 * 2);
    EXPECT_FLOAT_EQ(found[0].h, 16 * 2);
    EXPECT_FLOAT_EQ(found[0].points[0], (0.1f + 1) * 16 * 2);
}

TEST(DetectorDecode, DropsWeakNonFiniteAndOutsideCandidates) {
    Outputs o;
    o.values[2][0] = o.values[5][0] = 0.5f; // score 0.5 < 0.55
    o.values[2][1] = o.values[5][1] = 1.0f; // non-finite size
    o.values[8][1 * 4 + 2] = std::numeric_limits<float>::infinity();
    o.values[2][2] = o.values[5][2] = 1.0f; // centre pushed outside the frame
    o.values[8][2 * 4 + 1] = 50.0f;
    o.values[2][3] = o.values[5][3] = 1.0f; // absurd size (2 L or more)
    o.values[8][3 * 4 + 2] = std::log(5.0f);
    const auto views = o.views();
    EXPECT_TRUE(decodeDetections(views, tensor64(), 64, 64).empty());
}

TEST(DetectorDecode, WrongShapesAreContractErrors) {
    Outputs o;
    auto views = o.views();
    views[7].shape = {1, 16, 5}; // bbox_16 with five channels
    try {
        decodeDetections(views, tensor64(), 64, 64);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "face_detector_shape");
    }
    views = o.views();
    views[0].shape = {1, 63, 1}; // wrong cell count
    EXPECT_THROW(decodeDetections(views, tensor64(), 64, 64), std::runtime_error);
    views = o.views();
    views[9].values = views[9].values.first(10); // claims [1, 64, 10], holds fewer values
    EXPECT_THROW(decodeDetections(views, tensor64(), 64, 64), std::runtime_error);
    views = o.views();
    views.pop_back();
    EXPECT_THROW(decodeDetections(views, tensor64(), 64, 64), std::runtime_error);
}

TEST(MeshInput, RowsSharedOnHelperThreadsGiveTheSameTensor) {
    FaceInput in = frame(320, 200, 0);
    for (std::size_t i = 0; i < in.pixels.size(); ++i)
        in.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 1280 * 11) % 256);
    RowBands bands(4);
    // Upright inside, rolled, and hanging over the frame's corner (outside samples are zero).
    for (const MeshCrop& crop :
         {MeshCrop{160, 100, 120, 1, 0}, MeshCrop{150, 90, 140, 0.8f, 0.6f}, MeshCrop{10, 190, 180, 0.96f, -0.28f}}) {
        std::vector<float> inline_(3u * kMeshInputSide * kMeshInputSide, -1.0f);
        std::vector<float> shared(inline_.size(), -2.0f);
        fillMeshInput(in, crop, inline_);
        fillMeshInput(in, crop, shared, &bands);
        EXPECT_EQ(inline_, shared) << crop.cx << "," << crop.cy;
    }
}

TEST(MeshMapping, PresenceAndLandmarksBackInTheFrame) {
    EXPECT_DOUBLE_EQ(meshPresence(200.0f), 1.0 / (1.0 + std::exp(-80.0)));
    EXPECT_LT(meshPresence(std::numeric_limits<float>::quiet_NaN()), 0.0);
    EXPECT_DOUBLE_EQ(meshPresence(0.0f), 0.5);
    // A crop turned a quarter: crop x runs down the frame.
    const MeshCrop crop{100.0f, 50.0f, 64.0f, 0.0f, 1.0f};
    std::vector<float> values(kMeshValues, 128.0f);
    values[0] = 192.0f; // landmark 0 a quarter of the crop to the right
    Mesh mesh{};
    mapLandmarks(values, crop, 200, 100, mesh);
    EXPECT_FLOAT_EQ(mesh[0].x, 100.0f / 200.0f);
    EXPECT_FLOAT_EQ(mesh[0].y, (50.0f + 16.0f) / 100.0f);
    EXPECT_FLOAT_EQ(mesh[1].x, 0.5f);
    EXPECT_FLOAT_EQ(mesh[1].y, 0.5f);
}

} // namespace
} // namespace orvane::face_detail
