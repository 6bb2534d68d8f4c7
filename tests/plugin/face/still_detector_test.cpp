// The still-frame face detector on tiny generated models: strong faces only, at most ten, the
// shrink of large pictures and its failures.
#include "face/still_face_detector.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::blackFrame;
using test::paintSquare;

std::filesystem::path tiny() {
    return std::filesystem::path(ORVANE_TEST_TINY_MODELS) / "good";
}

TEST(StillFaceDetector, FindsStrongFacesOnly) {
    StillFaceDetector detector(tiny(), ORVANE_TEST_ORT_PATH);
    FaceInput in = blackFrame(1280, 720);
    paintSquare(in, 20 * 32 + 16, 11 * 32 + 16, 64);    // score 1
    paintSquare(in, 5 * 32 + 16, 5 * 32 + 16, 64, 179); // score 0.7: not a face here
    const auto faces = detector.detect(in.pixels.data(), in.width, in.height);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(faces[0].detectionScore, 1.0, 1e-6);
    EXPECT_GT(faces[0].meshScore, 0.99);
    // The tiny mesh puts the face centre on the crop centre: the square's centre, in pixels.
    EXPECT_NEAR(faces[0].landmarks[10][0], 20 * 32 + 16, 1.0f);
    EXPECT_NEAR(faces[0].landmarks[454][0] - faces[0].landmarks[234][0], 48.0f, 1.0f);
}

TEST(StillFaceDetector, ElevenFacesGiveTen) {
    StillFaceDetector detector(tiny(), ORVANE_TEST_ORT_PATH);
    FaceInput in = blackFrame(1280, 720);
    for (int k = 0; k < 11; ++k)
        paintSquare(in, (2 + 3 * k) * 32 + 16, (3 + 8 * (k % 2)) * 32 + 16, 64);
    EXPECT_EQ(detector.detect(in.pixels.data(), in.width, in.height).size(), 10u);
}

TEST(StillFaceDetector, LargePicturesAreShrunkAndLandmarksScaledBack) {
    StillFaceDetector detector(tiny(), ORVANE_TEST_ORT_PATH);
    // 2560 x 1440 is analysed at 1920 x 1080 and detected at 1280 x 720: half the size.
    FaceInput in = blackFrame(2560, 1440);
    paintSquare(in, 2 * (20 * 32 + 16), 2 * (11 * 32 + 16), 128);
    const auto faces = detector.detect(in.pixels.data(), in.width, in.height);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(faces[0].landmarks[10][0], 2 * (20 * 32 + 16), 2.0f);
    EXPECT_NEAR(faces[0].landmarks[454][0] - faces[0].landmarks[234][0], 96.0f, 2.0f);
}

TEST(StillFaceDetector, NothingToSearchGivesNoFaces) {
    StillFaceDetector detector(tiny(), ORVANE_TEST_ORT_PATH);
    const FaceInput in = blackFrame(64, 64);
    EXPECT_TRUE(detector.detect(nullptr, 64, 64).empty());
    EXPECT_TRUE(detector.detect(in.pixels.data(), 0, 64).empty());
    EXPECT_TRUE(detector.detect(in.pixels.data(), 64, 0).empty());
    const std::vector<std::uint8_t> line(1921u * 4u, 255);
    EXPECT_TRUE(detector.detect(line.data(), 1921, 1).empty());
}

TEST(StillFaceDetector, ConstructionFailuresNameTheirCause) {
    try {
        StillFaceDetector detector(std::filesystem::path(ORVANE_TEST_TINY_MODELS) / "no_such_set",
                                   ORVANE_TEST_ORT_PATH);
        FAIL() << "constructed without models";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("still_face_init: ", 0), 0u) << e.what();
    }
}

TEST(StillFaceDetector, RuntimeFailuresNameTheStepAndContractErrorsKeepTheirCode) {
    FaceInput in = blackFrame(1280, 720);
    paintSquare(in, 20 * 32 + 16, 11 * 32 + 16, 64);
    const auto failure = [&](const char* set) {
        StillFaceDetector detector(std::filesystem::path(ORVANE_TEST_TINY_MODELS) / set, ORVANE_TEST_ORT_PATH);
        try {
            detector.detect(in.pixels.data(), in.width, in.height);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("none");
    };
    // A model without an output the detector asks for: ONNX Runtime refuses the run.
    const std::string missing = failure("detector_missing_kps32");
    EXPECT_EQ(missing.rfind("still_face_detect: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("kps_32"), std::string::npos) << missing;
    EXPECT_EQ(failure("detector_bbox16_wide"), "face_detector_shape");
    EXPECT_EQ(failure("mesh_468_points"), "face_mesh_shape");
}

TEST(AreaShrink, AveragesTheCoveredSourceArea) {
    // 1921 x 1 to 1920 x 1: the weights of each cell sum to 1, so a flat line stays flat.
    const std::vector<std::uint8_t> flat(1921u * 4u, 200);
    const auto out = face_detail::shrinkArea(flat.data(), 1921, 1, 1920, 1);
    ASSERT_EQ(out.size(), 1920u * 4u);
    for (const std::uint8_t v : out)
        EXPECT_EQ(v, 200);
    // 4 x 2 to 2 x 1: each output pixel is the mean of a 2 x 2 block, alpha averaged alike.
    const std::vector<std::uint8_t> block = {0,   0, 0, 0,   100, 100, 100, 255, 10, 20, 30, 40, 10, 20, 30, 40,
                                             200, 0, 0, 255, 100, 100, 100, 255, 10, 20, 30, 40, 50, 60, 70, 80};
    const auto small = face_detail::shrinkArea(block.data(), 4, 2, 2, 1);
    EXPECT_EQ(small, (std::vector<std::uint8_t>{100, 50, 50, 191, 20, 30, 40, 50}));
}

} // namespace
} // namespace orvane
