// The real pose, landmark and person-box models beside the project (the person-box model is a
// smaller one of the same family, 416 pixels) on the shared two-person photo: the tracker ends up
// following the same two people for two seconds, each masked on their own body and off the other and the
// background, follows both at once when the picture jumps, and answers them as before once it is
// back. Skips when the models or the photo are absent.

#include "body/multi_person/model_engine.h"
#include "body/multi_person/multi_pose.h"
#include "body/multi_person/multi_worker.h"
#include "face_test_support.h"
#include "group_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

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

// The face boxes the face pipeline would hand in: the bounds of each found face's mesh, left to right.
std::vector<Face> faceBoxes(const orvane::FaceInput& picture) {
    std::vector<Face> faces;
    for (const auto& f : orvane::test::canvasFaces(picture, *orvane::test::sharedDir() / "models", kOrt)) {
        const auto& b = f.face;
        faces.push_back(Face{1.0, (b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0, double(b.x1 - b.x0), double(b.y1 - b.y0)});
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

TEST(RealMultiModels, TwoPeopleAreTrackedWithSeparateMasksAndHeldSteady) {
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
    const auto covered = [&](const InPerson& p, double x0, double y0, double x1, double y1) {
        std::size_t in = 0, all = 0;
        for (int y = std::max(0, static_cast<int>(y0)); y < std::min(frame->height, static_cast<int>(y1)); ++y)
            for (int x = std::max(0, static_cast<int>(x0)); x < std::min(frame->width, static_cast<int>(x1)); ++x) {
                ++all;
                in += p.mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame->width) +
                             static_cast<std::size_t>(x)] > 127;
            }
        return all == 0 ? 0.0 : static_cast<double>(in) / static_cast<double>(all);
    };
    const auto faceCover = [&](const InPerson& p, const Face& f) {
        return covered(p, f.cx - f.w / 2, f.cy - f.h / 2, f.cx + f.w / 2, f.cy + f.h / 2);
    };
    const auto noseIn = [](const InPerson& p, const Face& f) {
        return std::abs(p.pts[0].x - f.cx) < f.w / 2 && std::abs(p.pts[0].y - f.cy) < f.h / 2;
    };

    MultiPose tracker(engine, frame->height, frame->width, true, true);
    // A still photo at 30 frames a second: two people soon, then the same two for two seconds.
    int first = -1;
    for (int i = 0; i < 20 && first < 0; ++i)
        if (mr::runFrame(engine, tracker, *frame, i / 30.0, faces)->frame.persons.size() == 2)
            first = i;
    ASSERT_GE(first, 0) << "never two people";
    std::set<std::int32_t> ids;
    for (int i = first + 1; i <= first + 60; ++i) {
        const auto result = mr::runFrame(engine, tracker, *frame, i / 30.0, faces);
        ASSERT_EQ(result->frame.persons.size(), 2u) << "frame " << i;
        std::set<std::size_t> faceOfPerson;
        for (const InPerson& p : result->frame.persons) {
            ids.insert(p.id);
            // Each person is on one face: the nose in it, the mask over it and off the other one.
            const std::size_t own = noseIn(p, faces[0]) ? 0 : 1;
            EXPECT_TRUE(noseIn(p, faces[own])) << "frame " << i << " id " << p.id;
            faceOfPerson.insert(own);
            EXPECT_GT(faceCover(p, faces[own]), 0.8) << "frame " << i << " id " << p.id;
            EXPECT_LT(faceCover(p, faces[1 - own]), 0.1) << "frame " << i << " id " << p.id;
            // The dark background: both top corners and the space above the shoulders between the heads.
            EXPECT_LT(covered(p, 0, 0, 60, 120), 0.05) << "frame " << i << " id " << p.id;
            EXPECT_LT(covered(p, 560, 0, 640, 150), 0.05) << "frame " << i << " id " << p.id;
            EXPECT_LT(covered(p, 250, 0, 320, 150), 0.05) << "frame " << i << " id " << p.id;
        }
        EXPECT_EQ(faceOfPerson.size(), 2u) << "frame " << i;
    }
    EXPECT_EQ(ids.size(), 2u) << "the two people kept their ids";
}

// The two-person canvas of the group recognition test (one man behind a podium and a microphone,
// the other in a portrait) at the multi-person stage's 640 pixels, at the worker's pace on the
// software renderer (12.5 analysed frames a second, a new face list with every third): both men are
// tracked, each under one id, once the second has been seeded.
TEST(RealMultiModels, BothMenOfTheTwoPersonCanvasAreTrackedUnderSteadyIds) {
    const auto shared = orvane::test::sharedDir();
    if (!laos() || !std::filesystem::exists(*shared / "photos" / "obama2.jpg"))
        GTEST_SKIP() << "real models or photos absent";
    const orvane::FaceInput canvas = orvane::test::fitWithin(
        orvane::test::sideBySide({*shared / "photos" / "obama2.jpg", *shared / "photos" / "biden_portrait.jpg"},
                                 400, 450),
        640);
    mr::Rgb frame{static_cast<int>(canvas.width), static_cast<int>(canvas.height), {}};
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4)
        frame.rgb.insert(frame.rgb.end(), canvas.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                         canvas.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    const std::vector<Face> faces = faceBoxes(canvas);
    ASSERT_EQ(faces.size(), 2u);
    mr::EngineOptions options;
    options.runtimePath = kOrt;
    mr::Engine engine(kReal, false, options);
    MultiPose tracker(engine, frame.height, frame.width, true, true);
    const auto onFace = [](const InPerson& p, const Face& f) {
        return std::abs(p.pts[0].x - f.cx) < f.w && std::abs(p.pts[0].y - f.cy) < f.h;
    };
    int first = -1, both = 0, frames = 0;
    std::set<std::int32_t> idsOfA;
    for (int i = 0; i < 120; ++i) {
        const auto result = mr::runFrame(engine, tracker, frame, i * 0.08,
                                         i % 3 == 0 ? std::optional<std::vector<Face>>(faces) : std::nullopt);
        const InPerson* a = nullptr;
        const InPerson* b = nullptr;
        for (const InPerson& p : result->frame.persons) {
            a = onFace(p, faces[0]) ? &p : a;
            b = onFace(p, faces[1]) ? &p : b;
        }
        if (first < 0 && a && b)
            first = i;
        if (first < 0)
            continue;
        ++frames;
        both += a && b ? 1 : 0;
        if (a)
            idsOfA.insert(a->id);
    }
    ASSERT_GE(first, 0) << "the man behind the podium was never tracked";
    EXPECT_LT(first, 20) << "both men within the first seconds";
    EXPECT_GE(both, frames * 9 / 10) << "both men tracked in " << both << " of " << frames << " frames";
    EXPECT_EQ(idsOfA.size(), 1u) << "the man behind the podium keeps his id";
}

namespace {

// The frame moved `dx` pixels sideways, its edge columns repeated into the uncovered side.
mr::Rgb shifted(const mr::Rgb& frame, int dx) {
    mr::Rgb out{frame.width, frame.height, std::vector<std::uint8_t>(frame.rgb.size())};
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const int sx = std::clamp(x - dx, 0, frame.width - 1);
            const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width);
            const std::size_t from = (row + static_cast<std::size_t>(sx)) * 3;
            const std::size_t to = (row + static_cast<std::size_t>(x)) * 3;
            std::copy_n(frame.rgb.begin() + static_cast<std::ptrdiff_t>(from), 3,
                        out.rgb.begin() + static_cast<std::ptrdiff_t>(to));
        }
    return out;
}

} // namespace

// The two-person photo at the worker's pace on the software renderer (four frames a second) jumps
// 120 pixels sideways and back, the face list the tracker gets still showing the faces where they
// were: in the first frame after each jump both people are answered on their own moved faces,
// under the ids they had; held still, they cost no extra person-box pass.
TEST(RealMultiModels, TwoPeopleAreFollowedAtOnceWhenThePictureJumps) {
    const auto frame = laos();
    const auto picture = laosPicture();
    if (!frame || !picture)
        GTEST_SKIP() << "real models or photo absent";
    const std::vector<Face> faces = faceBoxes(*picture);
    ASSERT_EQ(faces.size(), 2u);
    mr::EngineOptions options;
    options.runtimePath = kOrt;
    mr::Engine engine(kReal, false, options);
    MultiPose tracker(engine, frame->height, frame->width, true, true);
    double t = 0;
    std::shared_ptr<MultiResult> result;
    for (int i = 0; i < 12; ++i, t += 0.25)
        result = mr::runFrame(engine, tracker, *frame, t, faces);
    ASSERT_EQ(result->frame.persons.size(), 2u);
    // The id on each face (left to right) before the jump.
    const auto idOn = [](const MultiResult& r, const Face& f, double dx) -> std::optional<std::int32_t> {
        for (const InPerson& p : r.frame.persons)
            if (std::abs(p.pts[0].x - (f.cx + dx)) < f.w / 2 && std::abs(p.pts[0].y - f.cy) < f.h / 2)
                return p.id;
        return std::nullopt;
    };
    const std::optional<std::int32_t> first = idOn(*result, faces[0], 0);
    const std::optional<std::int32_t> second = idOn(*result, faces[1], 0);
    ASSERT_TRUE(first && second && *first != *second);
    // Held still, the two cost no person-box pass beyond the search for newcomers every tenth frame.
    const int boxPasses = engine.counters().yoloxCalls;
    for (int i = 0; i < 6; ++i, t += 0.25)
        result = mr::runFrame(engine, tracker, *frame, t, faces);
    EXPECT_LE(engine.counters().yoloxCalls - boxPasses, 1);
    EXPECT_EQ(idOn(*result, faces[0], 0), first);
    EXPECT_EQ(idOn(*result, faces[1], 0), second);
    const mr::Rgb jumped = shifted(*frame, 120);
    for (const auto& [shown, dx] : {std::pair{&jumped, 120.0}, std::pair{&*frame, 0.0}}) {
        result = mr::runFrame(engine, tracker, *shown, t, faces);
        t += 0.25;
        EXPECT_EQ(idOn(*result, faces[0], dx), first) << "the left face, moved by " << dx;
        EXPECT_EQ(idOn(*result, faces[1], dx), second) << "the right face, moved by " << dx;
        for (int i = 0; i < 3; ++i, t += 0.25)
            result = mr::runFrame(engine, tracker, *shown, t, faces);
        EXPECT_EQ(idOn(*result, faces[0], dx), first) << "the left face, settled at " << dx;
        EXPECT_EQ(idOn(*result, faces[1], dx), second) << "the right face, settled at " << dx;
    }
}

namespace {

// The photo as the moving-picture bench plays it, at the worker's size: fitted to the height of a
// 16:9 picture whose sides repeat the photo's edge columns.
mr::Rgb onWideCanvas(const orvane::FaceInput& photo, int width, int height) {
    const auto longSide = static_cast<std::uint32_t>(
        std::lround(std::max(photo.width, photo.height) * static_cast<double>(height) / photo.height));
    const orvane::FaceInput small = orvane::test::fitWithin(photo, longSide);
    const int w = static_cast<int>(small.width);
    const int h = static_cast<int>(small.height);
    mr::Rgb out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = std::clamp(x - (width - w) / 2, 0, w - 1);
            const int sy = std::clamp(y - (height - h) / 2, 0, h - 1);
            const std::size_t from = (static_cast<std::size_t>(sy) * small.width + static_cast<std::size_t>(sx)) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            std::copy_n(small.pixels.begin() + static_cast<std::ptrdiff_t>(from), 3,
                        out.rgb.begin() + static_cast<std::ptrdiff_t>(to));
        }
    return out;
}

orvane::FaceInput asFaceInput(const mr::Rgb& frame) {
    orvane::FaceInput in;
    in.width = static_cast<std::uint32_t>(frame.width);
    in.height = static_cast<std::uint32_t>(frame.height);
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    in.pixels.assign(pixels * 4, 255);
    for (std::size_t i = 0; i < pixels; ++i)
        std::copy_n(frame.rgb.begin() + static_cast<std::ptrdiff_t>(i * 3), 3,
                    in.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4));
    return in;
}

using Answers = std::map<std::int32_t, std::vector<Pt>>;

Answers answersOf(const MultiResult& r) {
    Answers out;
    for (const InPerson& p : r.frame.persons)
        out[p.id] = p.pts;
    return out;
}

// The largest distance of a landmark from where `expected` has it, over everyone (infinite when
// the people differ).
double furthest(const Answers& got, const Answers& expected) {
    if (got.size() != expected.size())
        return std::numeric_limits<double>::infinity();
    double most = 0;
    for (const auto& [id, pts] : expected) {
        const auto found = got.find(id);
        if (found == got.end())
            return std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < pts.size(); ++k)
            most = std::max(most, distance(found->second[k], pts[k]));
    }
    return most;
}

} // namespace

// The two-person photo as the group bench plays it jumps 75 pixels sideways and back twice, the
// face list following it, at the worker's pace on a weak machine (five frames a second), on the
// software renderer (twelve) and on a fast one (thirty). The frame cuts both bodies off below the
// shoulders, and the landmark model answers them with arms that depend on the exact region and on
// the other's mask (a region taken anew from such an answer lands elsewhere within the hold's dead
// zone, and the arms with it): from the very frame of each return both people are answered exactly
// as before the first jump, and after the second jump as after the first. At five frames a second
// the first frame is a fifth of the look's time to come back.
TEST(RealMultiModels, APictureThatJumpsAndComesBackIsAnsweredAsBefore) {
    const auto shared = orvane::test::sharedDir();
    if (!laos() || !laosPicture())
        GTEST_SKIP() << "real models or photo absent";
    const mr::Rgb still = onWideCanvas(orvane::test::loadPhoto(*shared / "photos" / "laos.jpg"), 640, 360);
    const mr::Rgb jumped = shifted(still, 75);
    const std::vector<Face> faces = faceBoxes(asFaceInput(still));
    ASSERT_EQ(faces.size(), 2u);
    std::vector<Face> jumpedFaces = faces;
    for (Face& f : jumpedFaces)
        f.cx += 75;
    for (const int pace : {5, 12, 30}) {
        SCOPED_TRACE(testing::Message() << pace << " frames a second");
        mr::EngineOptions options;
        options.runtimePath = kOrt;
        mr::Engine engine(kReal, false, options);
        MultiPose tracker(engine, still.height, still.width, true, true);
        double t = 0;
        const auto play = [&](const mr::Rgb& frame, const std::vector<Face>& shown, double seconds) {
            std::vector<Answers> out;
            const int frames = static_cast<int>(std::lround(seconds * pace));
            for (int i = 0; i < frames; ++i, t += 1.0 / pace)
                out.push_back(answersOf(*mr::runFrame(engine, tracker, frame, t, shown)));
            return out;
        };
        const Answers before = play(still, faces, 3.0).back();
        ASSERT_EQ(before.size(), 2u);
        const Answers firstJump = play(jumped, jumpedFaces, 1.0).back();
        ASSERT_EQ(firstJump.size(), 2u);
        for (int round = 0; round < 2; ++round) {
            const std::vector<Answers> back = play(still, faces, 1.0);
            for (std::size_t i = 0; i < back.size(); ++i)
                EXPECT_LT(furthest(back[i], before), 0.5) << "round " << round << ", frame " << i + 1 << " after the return";
            if (round == 1)
                break;
            const std::vector<Answers> again = play(jumped, jumpedFaces, 1.0);
            for (std::size_t i = 0; i < again.size(); ++i)
                EXPECT_LT(furthest(again[i], firstJump), 0.5) << "frame " << i + 1 << " after the second jump";
        }
    }
}
