// The face engine on the real models and photos kept beside the project. Skipped when they are
// not there, so the suite still passes on a machine without them.
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"
#include "face/presence.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class RealFaces : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and the test body is then not run, so runtime_ can stay null
    // without a test dereferencing it. Each test gets its own fixture and so its own runtime: no
    // track carries over between tests.
    void SetUp() override {
        const auto shared = test::sharedDir();
        if (!shared)
            GTEST_SKIP() << "real models and photos not present";
        photos_ = *shared / "photos";
        runtime_ = std::make_unique<FaceRuntime>(*shared / "models", ORVANE_TEST_ORT_PATH);
    }

    struct Frame {
        std::vector<face_detail::Detection> detections;
        face_detail::MeshOutcome meshes;
        std::vector<FaceTrack> tracks;
    };

    // Runs the stages one by one on the runtime's own parts, so a test can check what each hands
    // to the next. The order matters: mesh needs the detections, and update needs the mesh
    // measurements. The tracker lives in runtime_, so a second call in the same test continues the
    // earlier tracks.
    Frame analyse(FaceInput& in) {
        auto& impl = runtime_->impl();
        FaceResult result;
        impl.tracker.prepare(in);
        Frame f;
        f.detections = impl.detect(in, result);
        f.meshes = impl.mesh(in, f.detections, result);
        f.tracks = impl.tracker.update(f.meshes.measurements, in.captureTime);
        return f;
    }

    std::filesystem::path photos_;
    std::unique_ptr<FaceRuntime> runtime_;
};

TEST_F(RealFaces, AstronautHasOneFaceAndItsMeshLiesOnIt) {
    FaceInput in = test::loadPhoto(photos_ / "astronaut.png");
    in.captureTime = SteadyTime{} + 1s;
    const Frame f = analyse(in);
    ASSERT_EQ(f.detections.size(), 1u);
    const auto& d = f.detections[0];
    EXPECT_GT(d.score, 0.75f);
    ASSERT_EQ(f.meshes.measurements.size(), 1u);
    const FaceTrack& t = f.meshes.measurements[0];
    EXPECT_GT(t.meshConfidence, 0.9);
    // The mesh's eyes lie near the detector's eye points, and its box covers the detected face.
    const float W = static_cast<float>(in.width), H = static_cast<float>(in.height);
    const float eyeTolerance = 0.25f * d.w;
    const auto near = [&](const MeshPoint& p, float x, float y) {
        // Mesh points are fractions of the picture while the detector's points are pixels, hence
        // the scaling. For a detection 200 pixels wide, an eye must be less than 50 pixels off.
        return std::hypot(p.x * W - x, p.y * H - y) < eyeTolerance;
    };
    // Either naming of left and right passes, but both eyes must match under the same one.
    const bool sameOrder = near(t.mesh[33], d.points[0], d.points[1]) && near(t.mesh[263], d.points[2], d.points[3]);
    const bool swapped = near(t.mesh[263], d.points[0], d.points[1]) && near(t.mesh[33], d.points[2], d.points[3]);
    EXPECT_TRUE(sameOrder || swapped);
    const Box4 box = cornerBox(d);
    const float cx = (t.origin[0] + t.size[0] / 2) * W, cy = (t.origin[1] + t.size[1] / 2) * H;
    EXPECT_GT(cx, box[0]);
    EXPECT_LT(cx, box[0] + box[2]);
    EXPECT_GT(cy, box[1]);
    EXPECT_LT(cy, box[1] + box[3]);
    EXPECT_TRUE(face_detail::geometryReliable(t.mesh, in.width, in.height));
}

TEST_F(RealFaces, LaosHasTwoFacesThatKeepTheirIds) {
    FaceInput in = test::loadPhoto(photos_ / "laos.jpg");
    in.captureTime = SteadyTime{} + 1s;
    const Frame first = analyse(in);
    ASSERT_EQ(first.detections.size(), 2u);
    ASSERT_EQ(first.tracks.size(), 2u);
    EXPECT_NE(first.tracks[0].id, first.tracks[1].id);
    // The same pixels 40 ms later: no face has moved, so the ids depend on the tracker's matching
    // alone.
    in.captureTime += 40ms;
    const Frame second = analyse(in);
    ASSERT_EQ(second.tracks.size(), 2u);
    // The tracks may come back in another order, so each id need only be one of the earlier two.
    // The check after the loop rules out both tracks taking the same id.
    for (const FaceTrack& t : second.tracks) {
        EXPECT_TRUE(t.id == first.tracks[0].id || t.id == first.tracks[1].id);
    }
    EXPECT_NE(second.tracks[0].id, second.tracks[1].id);

    // Both faces are of comparable size: the presence gate sees two faces.
    ov_live::SoloGate gate;
    gate.setPreferredFeeder(ov_live::face);
    std::vector<Box4> boxes;
    for (const auto& d : second.detections)
        boxes.push_back(face_detail::cornerBox(d));
    // The feed must carry the gate's current generation, and the status is asked for at the feed's
    // own time so that it cannot have gone stale.
    ASSERT_TRUE(gate.feed(ov_live::face, gate.generation(), 1.0, boxes, in.width, in.height));
    EXPECT_EQ(gate.status(1.0).faceCount, 2u);
}

TEST_F(RealFaces, SegmenterFindsThePersonInTheAstronautPhoto) {
    FaceInput in = test::loadPhoto(photos_ / "astronaut.png");
    auto& impl = runtime_->impl();
    // Calls the segmenter directly, so this test depends on neither detection nor tracking.
    const auto maps = impl.segmentWith(impl.frameSegmenter, in, {Box4{0, 0, 512, 512}}, {Box4{0, 0, 256, 256}});
    float sum = 0.0f;
    for (float v : maps.head)
        sum += v;
    EXPECT_GT(sum, 1000.0f); // a good part of the picture is the person
}

} // namespace
} // namespace orvane
