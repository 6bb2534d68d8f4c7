// The whole analysis and the still-frame detector on the real models and photos kept beside the
// project. Skipped when they are not there.
#include "face/face_runtime.h"
#include "face/quarter_turn.h"
#include "face/still_face_detector.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class RealAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        const auto shared = test::sharedDir();
        if (!shared)
            GTEST_SKIP() << "real models and photos not present";
        models_ = *shared / "models";
        laos_ = test::loadPhoto(*shared / "photos" / "laos.jpg");
        laos_.captureTime = SteadyTime{} + 10s;
    }

    std::filesystem::path models_;
    FaceInput laos_;
};

// Share of the texels inside `box` (normalised) whose face channel is set.
double coverage(const FaceResult& r, Box4 box) {
    const std::size_t n = r.maskSize;
    std::size_t inside = 0, set = 0;
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
            const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(n),
                        fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(n);
            if (fx < box[0] || fy < box[1] || fx > box[0] + box[2] || fy > box[1] + box[3])
                continue;
            ++inside;
            set += r.mask[(y * n + x) * 4] != 0 ? 1u : 0u;
        }
    return inside ? static_cast<double>(set) / static_cast<double>(inside) : 0.0;
}

// Face texels outside every track box grown by `grow` of its size on each side.
std::size_t strayTexels(const FaceResult& r, float grow) {
    const std::size_t n = r.maskSize;
    std::size_t stray = 0;
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
            if (r.mask[(y * n + x) * 4] == 0)
                continue;
            const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(n),
                        fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(n);
            bool near = false;
            for (const FaceTrack& t : r.tracks)
                near = near || (fx > t.origin[0] - grow * t.size[0] && fx < t.origin[0] + (1 + grow) * t.size[0] &&
                                fy > t.origin[1] - grow * t.size[1] && fy < t.origin[1] + (1 + 2 * grow) * t.size[1]);
            stray += near ? 0u : 1u;
        }
    return stray;
}

TEST_F(RealAnalysis, LaosGivesTwoFacesWithMasksOnTheFacesAndASkinTone) {
    FaceRuntime runtime(models_, ORVANE_TEST_ORT_PATH);
    const FaceResult r = runtime.infer(laos_);
    ASSERT_EQ(r.status, "detected");
    ASSERT_EQ(r.tracks.size(), 2u);
    ASSERT_EQ(r.meshes.size(), 2u);
    EXPECT_EQ(r.quarterTurns, 0u);
    EXPECT_TRUE(r.complete);
    for (const FaceTrack& t : r.tracks) {
        // The inner part of each face is mostly face skin.
        const Box4 inner = {t.origin[0] + 0.25f * t.size[0], t.origin[1] + 0.3f * t.size[1], 0.5f * t.size[0],
                            0.5f * t.size[1]};
        EXPECT_GT(coverage(r, inner), 0.6);
        EXPECT_EQ(t.toneWeight, 1.0f);
    }
    // Almost nothing of the face channel lies away from the faces (neck growth stays close by).
    EXPECT_LT(strayTexels(r, 0.5f), r.activeSkinPixels / 20);
    EXPECT_EQ(coverage(r, {0.0f, 0.0f, 0.15f, 0.25f}), 0.0); // the dark background top left
    EXPECT_EQ(coverage(r, {0.4f, 0.0f, 0.15f, 0.8f}), 0.0);  // between the two women
    // A plausible skin tone: reddish, hue in the orange range, a luma spread.
    EXPECT_EQ(r.skinValid, 1.0f);
    EXPECT_EQ(r.toneFaces, 2u);
    EXPECT_GT(r.skinMean[0], r.skinMean[1]);
    EXPECT_GT(r.skinMean[1], 1.0f - r.skinMean[0] - r.skinMean[1]);
    EXPECT_GT(r.skinHue, 5.0f);
    EXPECT_LT(r.skinHue, 50.0f);
    EXPECT_LT(r.lumaLow, r.lumaHigh);
    EXPECT_EQ(r.toneMap.size(), 4096u);
}

TEST_F(RealAnalysis, QuarterTurnedFramesAreAnalysedAndMappedBack) {
    FaceRuntime upright(models_, ORVANE_TEST_ORT_PATH);
    const FaceResult straight = upright.infer(laos_);
    ASSERT_EQ(straight.tracks.size(), 2u);
    // This detector finds turned faces by itself, so the first pass already succeeds; whichever
    // way they are found, the faces come back on the turned frame where the picture has them.
    for (unsigned turn = 1; turn < 4; ++turn) {
        FaceRuntime runtime(models_, ORVANE_TEST_ORT_PATH);
        const FaceInput turned = face_detail::rotateInput(laos_, turn);
        const FaceResult r = runtime.infer(turned);
        ASSERT_EQ(r.status, "detected") << turn;
        EXPECT_EQ(r.width, turned.width);
        ASSERT_FALSE(r.tracks.empty());
        for (const FaceTrack& t : r.tracks) {
            const MeshPoint p = face_detail::restorePoint(t.mesh[1], turn); // back onto the upright photo
            bool onFace = false;
            for (const FaceTrack& s : straight.tracks)
                onFace = onFace || (p.x > s.origin[0] && p.x < s.origin[0] + s.size[0] && p.y > s.origin[1] &&
                                    p.y < s.origin[1] + s.size[1]);
            EXPECT_TRUE(onFace) << turn << ": " << p.x << "," << p.y;
        }
    }
}

TEST_F(RealAnalysis, StillDetectorFindsBothFacesWidestFirst) {
    StillFaceDetector detector(models_, ORVANE_TEST_ORT_PATH);
    const std::vector<StillShotFace> faces = detector.detect(laos_.pixels.data(), laos_.width, laos_.height);
    ASSERT_EQ(faces.size(), 2u);
    const auto width = [](const StillShotFace& f) {
        return std::hypot(f.landmarks[234][0] - f.landmarks[454][0], f.landmarks[234][1] - f.landmarks[454][1]);
    };
    EXPECT_GE(width(faces[0]), width(faces[1]));
    for (const StillShotFace& f : faces) {
        EXPECT_GE(f.detectionScore, 0.75);
        EXPECT_GE(f.meshScore, 0.5);
        EXPECT_GT(f.landmarks[1][0], 0.0f);
        EXPECT_LT(f.landmarks[1][0], static_cast<float>(laos_.width));
    }

    // The same picture at twice the size (above 1920 pixels) is shrunk first; landmarks come back
    // in the large picture's pixels.
    FaceInput large;
    large.width = laos_.width * 2 + 200;
    large.height = laos_.height * 2;
    large.pixels.assign(static_cast<std::size_t>(large.width) * large.height * 4, 0);
    for (std::uint32_t y = 0; y < large.height; ++y)
        for (std::uint32_t x = 0; x < laos_.width * 2; ++x)
            std::memcpy(&large.pixels[(static_cast<std::size_t>(y) * large.width + x) * 4],
                        &laos_.pixels[(static_cast<std::size_t>(y / 2) * laos_.width + x / 2) * 4], 4);
    const std::vector<StillShotFace> big = detector.detect(large.pixels.data(), large.width, large.height);
    ASSERT_EQ(big.size(), 2u);
    EXPECT_NEAR(big[0].landmarks[1][0], 2.0f * faces[0].landmarks[1][0], 12.0f);
    EXPECT_NEAR(big[0].landmarks[1][1], 2.0f * faces[0].landmarks[1][1], 12.0f);
}

} // namespace
} // namespace orvane
