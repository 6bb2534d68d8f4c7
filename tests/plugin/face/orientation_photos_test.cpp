// Faces of the real photos kept beside the project, with the camera turned by quarter turns and
// the picture rolled: every face is found on two frames in a row, its mesh lies on its eyes and
// lips, and its mask covers its skin and not the background. The reference is each photo's upright
// analysis, checked against the detector's own eye points. Skipped without the real models.
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"
#include "face/quarter_turn.h"
#include "face/still_face_detector.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace orvane {
namespace {

using namespace std::chrono_literals;

struct Photo {
    const char* file;
    std::size_t faces;
    MeshPoint background; // a point of the upright photo (normalised) far from every face
};

constexpr Photo kLaos{"laos.jpg", 2, {0.03f, 0.05f}};
constexpr Photo kPortrait{"woman_portrait.jpg", 1, {0.02f, 0.02f}};
constexpr Photo kCloseUp{"model_face.jpg", 1, {0.04f, 0.04f}};

struct Pixel {
    double x = 0.0;
    double y = 0.0;
};

double distance(Pixel a, Pixel b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The mean of two landmarks, in pixels of a width x height frame.
Pixel between(const Mesh& m, std::size_t a, std::size_t b, double width, double height) {
    return {(double{m[a].x} + double{m[b].x}) / 2.0 * width, (double{m[a].y} + double{m[b].y}) / 2.0 * height};
}

// What a viewer checks of a face: eye centres, mouth centre and corners, in pixels.
struct Features {
    Pixel eye1, eye2, mouth, corner1, corner2;
    double width = 0.0; // landmarks 234 to 454
};

Features features(const Mesh& m, double width, double height) {
    Features f;
    f.eye1 = between(m, 33, 133, width, height);
    f.eye2 = between(m, 263, 362, width, height);
    f.mouth = between(m, 13, 14, width, height);
    f.corner1 = between(m, 61, 61, width, height);
    f.corner2 = between(m, 291, 291, width, height);
    f.width = distance(between(m, 234, 234, width, height), between(m, 454, 454, width, height));
    return f;
}

// The largest distance between corresponding features.
double featureError(const Features& a, const Features& b) {
    return std::max({distance(a.eye1, b.eye1), distance(a.eye2, b.eye2), distance(a.mouth, b.mouth),
                     distance(a.corner1, b.corner1), distance(a.corner2, b.corner2)});
}

std::uint8_t faceChannelAt(const FaceResult& r, double x, double y) {
    const std::size_t n = r.maskSize;
    const auto texel = [n](double v) {
        return static_cast<std::size_t>(std::clamp(v * static_cast<double>(n), 0.0, static_cast<double>(n - 1)));
    };
    return r.mask[(texel(y) * n + texel(x)) * 4];
}

// A point of the upright photo (normalised) on the turned and rolled frame (normalised).
MeshPoint onFrame(MeshPoint p, unsigned turn, const test::RolledFrame& rolled) {
    for (unsigned k = 0; k < turn; ++k)
        p = {1.0f - p.y, p.x}; // a quarter turn clockwise
    const auto r = rolled.toRolled(double{p.x} * rolled.sourceWidth, double{p.y} * rolled.sourceHeight);
    return {static_cast<float>(r[0] / rolled.frame.width), static_cast<float>(r[1] / rolled.frame.height)};
}

class TurnedPhotos : public ::testing::TestWithParam<std::tuple<Photo, unsigned, int>> {
protected:
    void SetUp() override {
        const auto shared = test::sharedDir();
        if (!shared)
            GTEST_SKIP() << "real models and photos not present";
        models_ = *shared / "models";
        upright_ = test::fitWithin(test::loadPhoto(*shared / "photos" / std::get<0>(GetParam()).file), 1280);
        upright_.captureTime = SteadyTime{} + 10s;
    }

    // The faces of the upright photo, each checked against the detector's eye points.
    std::vector<Mesh> reference() {
        FaceRuntime runtime(models_, ORVANE_TEST_ORT_PATH);
        const FaceResult r = runtime.infer(upright_);
        EXPECT_EQ(r.status, "detected");
        FaceResult scratch;
        const auto detections = runtime.impl().detect(upright_, scratch);
        const double W = upright_.width, H = upright_.height;
        for (const Mesh& m : r.meshes) {
            const Features f = features(m, W, H);
            bool anchored = false;
            for (const auto& d : detections)
                anchored = anchored || (distance(f.eye1, {d.points[0], d.points[1]}) < 0.15 * f.width &&
                                        distance(f.eye2, {d.points[2], d.points[3]}) < 0.15 * f.width);
            EXPECT_TRUE(anchored) << "the upright mesh is not on the detector's eyes";
        }
        return r.meshes;
    }

    std::filesystem::path models_;
    FaceInput upright_;
};

TEST_P(TurnedPhotos, EveryFaceIsFoundWithItsMeshAndMaskOnIt) {
    const auto& [photo, turn, roll] = GetParam();
    const std::vector<Mesh> faces = reference();
    ASSERT_EQ(faces.size(), photo.faces);

    const test::RolledFrame rolled = test::rollFrame(face_detail::rotateInput(upright_, turn), roll);
    FaceInput in = rolled.frame;
    const double W = in.width, H = in.height;
    in.generation = 3;
    in.captureTime = SteadyTime{} + 20s;
    FaceRuntime runtime(models_, ORVANE_TEST_ORT_PATH);
    std::uint32_t firstTurns = 0;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        in.frameNumber = 70 + static_cast<std::uint64_t>(frame);
        const FaceResult r = runtime.infer(in);
        ASSERT_EQ(r.status, "detected");
        ASSERT_EQ(r.meshes.size(), photo.faces);
        EXPECT_EQ(r.maskFrame, in.frameNumber);
        if (frame == 0)
            firstTurns = r.quarterTurns;
        EXPECT_EQ(r.quarterTurns, firstTurns) << "the turn must stay once found";

        for (const Mesh& face : faces) {
            Mesh expected{};
            for (std::size_t k = 0; k < kMeshPoints; ++k)
                expected[k] = onFrame(face[k], turn, rolled);
            const Features want = features(expected, W, H);
            double best = 1e9;
            for (const Mesh& got : r.meshes)
                best = std::min(best, featureError(features(got, W, H), want));
            // Eyes and lips within a tenth of the face's width (an eye is about a fifth of it).
            EXPECT_LT(best, 0.1 * want.width) << "mesh off the face by " << best << " px";
            // Skin down the middle of the face: nose bridge, nose tip, above the lip, below it.
            for (const std::size_t k : {6u, 1u, 164u, 18u})
                EXPECT_GT(faceChannelAt(r, double{expected[k].x}, double{expected[k].y}), 0)
                    << "no skin at landmark " << k;
        }
        // The face channel's core lies on the faces: hardly any strong texel outside their boxes.
        std::vector<Box4> boxes;
        for (const Mesh& face : faces) {
            Mesh expected{};
            for (std::size_t k = 0; k < kMeshPoints; ++k)
                expected[k] = onFrame(face[k], turn, rolled);
            boxes.push_back(meshBounds(expected));
        }
        std::size_t strong = 0, astray = 0;
        const std::size_t n = r.maskSize;
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x) {
                if (r.mask[(y * n + x) * 4] < 128)
                    continue;
                ++strong;
                const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(n),
                            fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(n);
                bool near = false;
                for (const Box4& b : boxes)
                    near = near || (fx > b[0] - 0.1f * b[2] && fx < b[0] + 1.1f * b[2] && fy > b[1] - 0.1f * b[3] &&
                                    fy < b[1] + 1.1f * b[3]);
                astray += near ? 0u : 1u;
            }
        EXPECT_GT(strong, 0u);
        EXPECT_LT(astray, strong / 50) << "face skin away from the faces";
        const MeshPoint background = onFrame(photo.background, turn, rolled);
        EXPECT_EQ(faceChannelAt(r, double{background.x}, double{background.y}), 0) << "skin on the background";
        if (roll != 0) {
            EXPECT_EQ(faceChannelAt(r, 0.0, 0.0), 0) << "skin outside the picture";
        }
        in.captureTime += 40ms;
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Photo, unsigned, int>>& info) {
    const auto& [photo, turn, roll] = info.param;
    std::string name = photo.file;
    name = name.substr(0, name.find('.'));
    return name + "_turn" + std::to_string(turn) + "_roll" + (roll < 0 ? "minus" : "") + std::to_string(std::abs(roll));
}

INSTANTIATE_TEST_SUITE_P(RealPhotos, TurnedPhotos,
                         ::testing::Combine(::testing::Values(kLaos, kPortrait, kCloseUp),
                                            ::testing::Values(0u, 1u, 2u, 3u), ::testing::Values(0, 30, -30, 60, -60)),
                         caseName);

TEST(StillPhotos, TheLargeFaceOfTheUprightPortraitIsFound) {
    const auto shared = test::sharedDir();
    if (!shared)
        GTEST_SKIP() << "real models and photos not present";
    // Full size (1200 x 1800): the face fills the picture's width and is only seen by the small pass.
    const FaceInput portrait = test::loadPhoto(*shared / "photos" / "woman_portrait.jpg");
    StillFaceDetector detector(*shared / "models", ORVANE_TEST_ORT_PATH);
    const std::vector<StillShotFace> faces = detector.detect(portrait.pixels.data(), portrait.width, portrait.height);
    ASSERT_EQ(faces.size(), 1u);

    // Its landmarks lie where the live analysis puts them (on the fitted copy, scaled back up).
    FaceInput fitted = test::fitWithin(portrait, 1280);
    fitted.captureTime = SteadyTime{} + 10s;
    FaceRuntime runtime(*shared / "models", ORVANE_TEST_ORT_PATH);
    const FaceResult live = runtime.infer(fitted);
    ASSERT_EQ(live.meshes.size(), 1u);
    Mesh still{};
    for (std::size_t k = 0; k < kMeshPoints; ++k)
        still[k] = {faces[0].landmarks[k][0] / static_cast<float>(portrait.width),
                    faces[0].landmarks[k][1] / static_cast<float>(portrait.height)};
    const Features want = features(live.meshes[0], portrait.width, portrait.height);
    EXPECT_LT(featureError(features(still, portrait.width, portrait.height), want), 0.05 * want.width);
}

} // namespace
} // namespace orvane
