// The real pose, landmark and person-box models beside the project (the person-box model is a
// smaller one of the same family, 416 pixels) on the shared two-person photo: the tracker ends up
// following two people, each with a mask of their own. Skips when the models or the photo are absent.

#include "body/multi_person/model_engine.h"
#include "body/multi_person/multi_pose.h"
#include "body/multi_person/multi_worker.h"
#include "face/still_face_detector.h"
#include "face_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace body_multi;

namespace {

const std::filesystem::path kReal = ORVANE_TEST_REAL_MULTI_MODELS;
const std::filesystem::path kOrt = ORVANE_TEST_ORT_PATH;

std::optional<orvane::FaceInput> laosPicture() {
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::exists(kReal / mr::kYoloxFile) ||
        !std::filesystem::exists(*shared / "photos" / "laos.jpg") ||
        !std::filesystem::exists(*shared / "models" / "face_detector.onnx"))
        return std::nullopt;
    return orvane::test::fitWithin(orvane::test::loadPhoto(*shared / "photos" / "laos.jpg"), 640);
}

// The face boxes the face pipeline would hand in: the bounds of each found face's mesh.
std::vector<Face> faceBoxes(const orvane::FaceInput& picture) {
    orvane::StillFaceDetector detector(*orvane::test::sharedDir() / "models", kOrt);
    std::vector<Face> faces;
    for (const auto& f : detector.detect(picture.pixels.data(), picture.width, picture.height)) {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& p : f.landmarks) {
            x0 = std::min(x0, p[0]);
            y0 = std::min(y0, p[1]);
            x1 = std::max(x1, p[0]);
            y1 = std::max(y1, p[1]);
        }
        faces.push_back(Face{1.0, static_cast<double>(x0 + x1) / 2, static_cast<double>(y0 + y1) / 2,
                             static_cast<double>(x1 - x0), static_cast<double>(y1 - y0)});
    }
    return faces;
}

std::optional<mr::Rgb> laos() {
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::exists(kReal / mr::kYoloxFile) ||
        !std::filesystem::exists(*shared / "photos" / "laos.jpg"))
        return std::nullopt;
    const orvane::FaceInput small =
        orvane::test::fitWithin(orvane::test::loadPhoto(*shared / "photos" / "laos.jpg"), 640);
    mr::Rgb rgb{static_cast<int>(small.width), static_cast<int>(small.height), {}};
    for (std::size_t i = 0; i < small.pixels.size(); i += 4)
        rgb.rgb.insert(rgb.rgb.end(), small.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                       small.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    return rgb;
}

} // namespace

TEST(RealMultiModels, TheYoloxFileGivesItsOwnSideAndNames) {
    if (!laos())
        GTEST_SKIP() << "real models or photo absent";
    mr::EngineOptions options;
    options.runtimePath = kOrt;
    mr::Engine engine(kReal, false, options);
    EXPECT_EQ(engine.yoloxSize(), 416);
    EXPECT_EQ(engine.yoloxCells(), 3549u);
    const auto frame = laos();
    engine.setFrame(&*frame);
    const auto boxes = engine.yolox(nullptr);
    EXPECT_GE(boxes.size(), 2u);
    engine.setFrame(nullptr);
}

TEST(RealMultiModels, TwoPeopleAreTrackedWithSeparateMasks) {
    const auto frame = laos();
    if (!frame)
        GTEST_SKIP() << "real models or photo absent";
    mr::EngineOptions options;
    options.runtimePath = kOrt;
    mr::Engine engine(kReal, false, options);
    const auto picture = laosPicture();
    if (!picture)
        GTEST_SKIP() << "face models absent";
    const std::vector<Face> faces = faceBoxes(*picture);
    ASSERT_EQ(faces.size(), 2u);
    MultiPose tracker(engine, frame->height, frame->width, true, true);
    std::shared_ptr<MultiResult> result;
    // A still photo at 30 frames a second: the first frame with two tracked people.
    for (int i = 0; i < 40 && !(result && result->frame.persons.size() == 2); ++i)
        result = mr::runFrame(engine, tracker, *frame, i / 30.0, faces);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->frame.multi);
    ASSERT_EQ(result->frame.persons.size(), 2u);
    const InPerson& a = result->frame.persons[0];
    const InPerson& b = result->frame.persons[1];
    EXPECT_NE(a.id, b.id);
    std::size_t onlyA = 0, onlyB = 0, both = 0;
    for (std::size_t i = 0; i < a.mask.size(); ++i) {
        const bool inA = a.mask[i] > 127;
        const bool inB = b.mask[i] > 127;
        onlyA += inA && !inB;
        onlyB += inB && !inA;
        both += inA && inB;
    }
    const std::size_t pixels = a.mask.size();
    EXPECT_GT(onlyA, pixels / 50);
    EXPECT_GT(onlyB, pixels / 50);
    EXPECT_LT(both, std::min(onlyA, onlyB) / 2);
    // Each skeleton's nose lies in a different one of the two faces.
    const auto faceOf = [&](const InPerson& p) {
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (std::abs(p.pts[0].x - faces[i].cx) < faces[i].w / 2 &&
                std::abs(p.pts[0].y - faces[i].cy) < faces[i].h / 2)
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_GE(faceOf(a), 0);
    EXPECT_GE(faceOf(b), 0);
    EXPECT_NE(faceOf(a), faceOf(b));
}
