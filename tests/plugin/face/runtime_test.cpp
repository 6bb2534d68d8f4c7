// The face engine on tiny generated models: sessions, detection, meshes, error codes for broken
// model contracts, segmentation and the background task.
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"
#include "face/ort/ort_loader.h"
#include "face/usable_threads.h"

#include "face_test_support.h"
#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using face_detail::Detection;
using test::blackFrame;
using test::paintSquare;

std::filesystem::path models(const char* set) {
    return std::filesystem::path(ORVANE_TEST_TINY_MODELS) / set;
}

std::unique_ptr<FaceRuntime> engine(const char* set = "good") {
    return std::make_unique<FaceRuntime>(models(set), ORVANE_TEST_ORT_PATH);
}

template <typename F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "none";
}

// A white 64 x 64 face centred on the stride-32 cell (col, row) of a 1280 x 720 frame.
FaceInput frameWithFaces(std::initializer_list<std::pair<int, int>> cells, std::uint32_t w = 1280,
                         std::uint32_t h = 720) {
    FaceInput in = blackFrame(w, h);
    for (auto [col, row] : cells)
        paintSquare(in, col * 32 + 16, row * 32 + 16, 64);
    in.captureTime = SteadyTime{} + 5s;
    return in;
}

Detection candidate(float cx, float cy, float size, float score = 0.9f) {
    Detection d;
    d.score = score;
    d.cx = cx;
    d.cy = cy;
    d.w = d.h = size;
    d.points = {cx - size / 4, cy - size / 8, cx + size / 4, cy - size / 8, cx, cy, cx - 5, cy + 10, cx + 5, cy + 10};
    return d;
}

TEST(FaceThreadBudget, SplitsTheMachinesThreads) {
    struct Case {
        unsigned threads, detector, mesh, segment;
    };
    for (const Case c : {Case{16, 4, 1, 1}, Case{8, 4, 1, 1}, Case{6, 2, 1, 1}, Case{4, 2, 1, 1}, Case{3, 1, 1, 1},
                         Case{0, 1, 1, 1}}) {
        const auto b = face_detail::threadBudget(c.threads);
        EXPECT_EQ(b.detectorThreads, c.detector) << c.threads;
        EXPECT_EQ(b.meshThreads, c.mesh) << c.threads;
        EXPECT_EQ(b.segmentThreads, c.segment) << c.threads;
    }
}

TEST(FaceRuntimeSessions, FallsBackToCpuWithoutDirectMl) {
    auto runtime = engine();
    EXPECT_FALSE(runtime->usesGpu());
    EXPECT_EQ(runtime->impl().providerMode, faceGpuFailed() ? 3 : 2);
    if (!faceGpuFailed()) {
        EXPECT_EQ(faceGpuFallbackReason(), 1);
    }
    EXPECT_TRUE(runtime->impl().detector);
    EXPECT_TRUE(runtime->impl().frameSegmenter);
    const auto expected = face_detail::threadBudget(face_detail::usableThreads());
    EXPECT_EQ(runtime->impl().budget.detectorThreads, expected.detectorThreads);
}

TEST(FaceRuntimeSessions, MissingModelFailsConstruction) {
    EXPECT_NE(errorOf([] { engine("segmenter_missing"); }), "none");
}

TEST(FaceDetection, BrightSquareIsOneFace) {
    auto runtime = engine();
    FaceInput in = frameWithFaces({{10, 6}});
    FaceResult result;
    const auto found = runtime->impl().detect(in, result);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FLOAT_EQ(found[0].score, 1.0f);
    EXPECT_FLOAT_EQ(found[0].cx, 336.0f);
    EXPECT_FLOAT_EQ(found[0].cy, 208.0f);
    EXPECT_FLOAT_EQ(found[0].w, 64.0f);
    EXPECT_FLOAT_EQ(found[0].points[0], 320.0f);
    EXPECT_EQ(result.detectorPasses, 1u);
    EXPECT_EQ(result.detectedCount, 1u);
    EXPECT_TRUE(runtime->impl().schedule.valid());
}

TEST(FaceDetection, InvalidFramesAreRefusedBeforeAnyPixelIsRead) {
    auto runtime = engine();
    FaceResult result;
    FaceInput tiny = blackFrame(15, 15);
    EXPECT_EQ(errorOf([&] { runtime->impl().detect(tiny, result); }), "face_frame_invalid");
    FaceInput shortBuffer = blackFrame(64, 64);
    shortBuffer.pixels.resize(100);
    EXPECT_EQ(errorOf([&] { runtime->impl().detect(shortBuffer, result); }), "face_frame_invalid");
    EXPECT_EQ(errorOf([&] { runtime->impl().mesh(shortBuffer, {candidate(32, 32, 40)}, result); }),
              "face_frame_invalid");
    EXPECT_EQ(result.detectorPasses, 0u);
}

TEST(FaceDetection, SecondPassOnlyForLargeEmptyFrames) {
    auto runtime = engine();
    struct Case {
        std::uint32_t w, h, passes;
    };
    for (const Case c : {Case{1920, 1080, 2}, Case{640, 480, 1}, Case{1280, 720, 2}}) {
        FaceInput in = blackFrame(c.w, c.h);
        FaceResult result;
        EXPECT_TRUE(runtime->impl().detect(in, result).empty());
        EXPECT_EQ(result.detectorPasses, c.passes) << c.w;
    }
    // A scaled frame maps boxes back to frame pixels: a 96-pixel face on 1920 x 1080 is 64 at 1280.
    FaceInput big = blackFrame(1920, 1080);
    paintSquare(big, 504, 312, 96);
    FaceResult result;
    const auto found = runtime->impl().detect(big, result);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].cx, 504.0f, 0.01f);
    EXPECT_NEAR(found[0].w, 96.0f, 0.01f);
}

TEST(FaceMesh, MeshesLieOnTheFace) {
    auto runtime = engine();
    FaceInput in = frameWithFaces({{10, 6}, {30, 12}});
    FaceResult result;
    const auto found = runtime->impl().detect(in, result);
    ASSERT_EQ(found.size(), 2u);
    const auto outcome = runtime->impl().mesh(in, found, result);
    ASSERT_EQ(outcome.measurements.size(), 2u);
    EXPECT_EQ(result.meshAttempts, 2u);
    EXPECT_EQ(result.rejectedCount, 0u);
    for (std::size_t i = 0; i < 2; ++i) {
        const FaceTrack& t = outcome.measurements[i];
        const Detection& d = found[outcome.candidates[i]];
        EXPECT_NEAR(t.meshConfidence, 1.0, 1e-6);
        EXPECT_NEAR(t.confidence, d.score, 1e-6);
        // Template face: 48 px wide (half the 96-pixel crop), centred on the face.
        EXPECT_NEAR(t.mesh[234].x * 1280.0f, d.cx - 24.0f, 0.5f);
        EXPECT_NEAR(t.mesh[454].x * 1280.0f, d.cx + 24.0f, 0.5f);
        EXPECT_NEAR(t.origin[0] + t.size[0] / 2, d.cx / 1280.0f, 0.01f);
    }
}

TEST(FaceMesh, RejectionsRetriesAndTheirBudget) {
    auto runtime = engine();
    FaceInput in = frameWithFaces({});
    FaceResult result;
    // Three faces on black: each attempt fails; the first two may retry, the third may not.
    const std::vector<Detection> dark = {candidate(200, 200, 64), candidate(600, 200, 64), candidate(1000, 200, 64)};
    EXPECT_TRUE(runtime->impl().mesh(in, dark, result).measurements.empty());
    EXPECT_EQ(result.meshRetries, 2u);
    EXPECT_EQ(result.meshAttempts, 5u);
    EXPECT_EQ(result.presenceRejected, 3u);
    EXPECT_EQ(result.rejectedCount, 3u);
    // A 25-pixel face (crop 37.5) is rejected for size without a run; one larger than 0.8 L too.
    FaceResult sized;
    runtime->impl().mesh(in, {candidate(200, 200, 25), candidate(640, 360, 1100)}, sized);
    EXPECT_EQ(sized.smallRejected, 2u);
    EXPECT_EQ(sized.meshAttempts, 0u);
}

TEST(FaceMesh, AFaceTheModelDoubtsIsTriedAtEveryQuarterTurn) {
    // A grey face gives the tiny mesh a presence logit of 8: accepted, yet below what convinces, so
    // the crop's three other quarter turns are tried too. They all score alike here, so the first
    // turn stands. A white face (logit 20) is taken as it stands.
    auto runtime = engine();
    FaceInput in = frameWithFaces({});
    paintSquare(in, 10 * 32 + 16, 6 * 32 + 16, 64, 179);
    FaceResult doubted;
    const auto grey = runtime->impl().mesh(in, {candidate(336, 208, 64)}, doubted);
    ASSERT_EQ(grey.measurements.size(), 1u);
    EXPECT_EQ(doubted.meshAttempts, 4u);
    EXPECT_NEAR(face_detail::meshRoll(grey.measurements[0].mesh, in.width, in.height), 0.0, 1e-3);

    paintSquare(in, 10 * 32 + 16, 6 * 32 + 16, 64);
    FaceResult convinced;
    ASSERT_EQ(runtime->impl().mesh(in, {candidate(336, 208, 64)}, convinced).measurements.size(), 1u);
    EXPECT_EQ(convinced.meshAttempts, 1u);
}

TEST(FaceMesh, ATrackedFaceIsCutAtItsTracksRoll) {
    // A face remembered lying on its side (rolled a quarter turn) is cut turned alike, whatever the
    // detector's level eye points say, and its mesh comes out lying on its side too.
    auto runtime = engine();
    auto& impl = runtime->impl();
    FaceInput in = frameWithFaces({{10, 6}});
    impl.tracker.prepare(in);
    FaceTrack lying;
    const float cx = 336.0f / 1280.0f, cy = 208.0f / 720.0f;
    for (std::size_t k = 0; k < kMeshPoints; ++k) {
        const float dx = (static_cast<float>(k % 20) - 10.0f) / 1280.0f;
        lying.mesh[k] = {cx + dx, cy};
    }
    // Eyes above one another on the right, mouth to the left: the top of the head points right.
    lying.mesh[33] = {cx + 8.0f / 1280.0f, cy - 16.0f / 720.0f};
    lying.mesh[263] = {cx + 8.0f / 1280.0f, cy + 16.0f / 720.0f};
    lying.mesh[13] = lying.mesh[14] = {cx - 30.0f / 1280.0f, cy};
    lying.origin = {cx - 24.0f / 1280.0f, cy - 24.0f / 720.0f};
    lying.size = {48.0f / 1280.0f, 48.0f / 720.0f};
    ASSERT_NEAR(face_detail::meshRoll(lying.mesh, in.width, in.height), std::numbers::pi / 2.0, 1e-3);
    impl.tracker.update({lying}, in.captureTime);

    FaceResult result;
    const auto outcome = impl.mesh(in, {candidate(336, 208, 64)}, result);
    ASSERT_EQ(outcome.measurements.size(), 1u);
    EXPECT_EQ(result.meshAttempts, 1u);
    EXPECT_NEAR(face_detail::meshRoll(outcome.measurements[0].mesh, in.width, in.height), std::numbers::pi / 2.0, 1e-3);
}

TEST(FaceMesh, RollOfAMeshCoversTheWholeTurn) {
    const Mesh upright = test::plausibleMesh(0.5f, 0.5f, 0.3f);
    for (const double degrees : {0.0, 30.0, 90.0, 135.0, 180.0, -90.0, -60.0}) {
        const double a = degrees * std::numbers::pi / 180.0;
        Mesh turned{};
        for (std::size_t k = 0; k < kMeshPoints; ++k) {
            const double dx = double{upright[k].x} - 0.5, dy = double{upright[k].y} - 0.5;
            turned[k] = {static_cast<float>(0.5 + dx * std::cos(a) - dy * std::sin(a)),
                         static_cast<float>(0.5 + dx * std::sin(a) + dy * std::cos(a))};
        }
        EXPECT_NEAR(face_detail::angleBetween(face_detail::meshRoll(turned, 1000, 1000), a), 0.0, 1e-4) << degrees;
    }
    EXPECT_NEAR(face_detail::angleBetween(3.0, -3.0), 2.0 * std::numbers::pi - 6.0, 1e-12);
    EXPECT_NEAR(face_detail::angleBetween(0.5, 7.0), 7.0 - 0.5 - 2.0 * std::numbers::pi, 1e-12);
}

TEST(FaceMesh, RollIsFoldedIntoAHalfTurn) {
    Detection d = candidate(100, 100, 64);
    // Eyes swapped: the line points left and a little down (170 degrees) -> folded to -10 degrees.
    const float c = std::cos(170.0f * 3.14159265f / 180.0f), sn = std::sin(170.0f * 3.14159265f / 180.0f);
    d.points[0] = 100;
    d.points[1] = 100;
    d.points[2] = 100 + 20 * c;
    d.points[3] = 100 + 20 * sn;
    const auto crop = face_detail::cropFor(d, 96);
    EXPECT_NEAR(std::atan2(crop.sn, crop.cs) * 180.0f / 3.14159265f, -10.0f, 1e-3);
}

TEST(FaceModelContracts, BrokenModelsGiveTheirCodes) {
    FaceInput in = frameWithFaces({{10, 6}});
    const auto detectWith = [&](const char* set) {
        auto runtime = engine(set);
        FaceResult result;
        return runtime->impl().detect(in, result);
    };
    EXPECT_EQ(errorOf([&] { detectWith("detector_bbox16_wide"); }), "face_detector_shape");
    EXPECT_EQ(errorOf([&] { detectWith("detector_cls8_rank4"); }), "face_detector_shape");
    // A missing output is refused by the runtime itself, as an exception with its own message.
    const std::string missing = errorOf([&] { detectWith("detector_missing_kps32"); });
    EXPECT_NE(missing, "none");
    EXPECT_NE(missing.find("kps_32"), std::string::npos) << missing;
    // Non-finite boxes are dropped, never converted.
    EXPECT_TRUE(detectWith("detector_nan_boxes").empty());

    const auto meshWith = [&](const char* set) {
        auto runtime = engine(set);
        FaceResult result;
        const auto found = runtime->impl().detect(in, result);
        runtime->impl().mesh(in, found, result);
        return result;
    };
    EXPECT_EQ(errorOf([&] { meshWith("mesh_468_points"); }), "face_mesh_shape");
    EXPECT_EQ(errorOf([&] { meshWith("mesh_two_presence"); }), "face_mesh_shape");
    EXPECT_EQ(meshWith("mesh_nan_landmarks").geometryRejected, 1u);
    EXPECT_EQ(meshWith("mesh_nan_presence").presenceRejected, 1u);

    auto runtime = engine("segmenter_five_classes");
    EXPECT_EQ(errorOf([&] {
                  runtime->impl().segmentWith(runtime->impl().faceSegmenter, in, {Box4{0, 0, 1280, 720}},
                                              {Box4{0, 0, 256, 256}});
              }),
              "face_semantic_shape");
}

TEST(FaceSegmentation, AtlasTaskMapsBrightFacesAsSkin) {
    auto runtime = engine();
    FaceInput in = frameWithFaces({{10, 6}});
    const std::vector<Box4> centres = {Box4{336, 208, 64, 64}};
    const auto layout = face_detail::atlasLayout(centres, in.width, in.height);
    double elapsed = -1.0;
    face_detail::SkinMaps maps = runtime->impl().startFaceAtlas(in, layout, &elapsed).get();
    EXPECT_GT(elapsed, 0.0);
    ASSERT_EQ(maps.skin.size(), face_detail::kSegmentPixels);
    EXPECT_FLOAT_EQ(maps.skin[128 * 256 + 128], 1.0f); // the tile's centre shows the white face
    EXPECT_EQ(maps.skin[5 * 256 + 5], 0.0f);           // the crop's black surround
    EXPECT_EQ(maps.head[255 * 256 + 255], 0.0f);       // outside the tile: black, background
}

TEST(FaceSegmentation, BackgroundMapBelongsToTheTurnItWasMadeAt) {
    // Half a turn keeps the frame's size: a map made upright must not serve the turned frame (its
    // body skin would lie upside down), and the turned frame asks for its own map at once.
    auto runtime = engine();
    auto& impl = runtime->impl();
    FaceInput in = frameWithFaces({{10, 6}});
    FaceResult result;
    // Starts a whole-frame segmentation, lets it finish and installs it on the next frame.
    const auto segmentAndInstall = [&] {
        impl.refreshFrameMap(in, true, result);
        ASSERT_TRUE(impl.frameMapPending());
        impl.pendingFrameMaps.wait();
        in.captureTime += 40ms;
        impl.refreshFrameMap(in, true, result);
        ASSERT_NE(impl.frameMapFor(in), nullptr);
        ASSERT_FALSE(impl.frameMapPending());
    };
    segmentAndInstall();

    impl.rotation = 2;
    EXPECT_EQ(impl.frameMapFor(in), nullptr);
    segmentAndInstall();
    EXPECT_EQ(impl.frameMapTurn, 2u);
    impl.rotation = 0;
    EXPECT_EQ(impl.frameMapFor(in), nullptr);
}

TEST(FaceSegmentation, BackgroundMapIsCachedAndDroppedAfterAReset) {
    auto runtime = engine();
    auto& impl = runtime->impl();
    FaceInput in = frameWithFaces({{10, 6}});
    FaceResult result;
    impl.refreshFrameMap(in, false, result);
    EXPECT_FALSE(impl.frameMapPending()); // no detections, no task
    impl.refreshFrameMap(in, true, result);
    ASSERT_TRUE(impl.frameMapPending());
    impl.pendingFrameMaps.wait();
    in.captureTime += 40ms;
    impl.refreshFrameMap(in, true, result);
    ASSERT_NE(impl.frameMapFor(in), nullptr);
    EXPECT_FALSE(impl.frameMapPending()); // fresh map: nothing new started
    EXPECT_GT(result.stageMs[face_timing::BodySemanticBackground], 0.0);

    in.captureTime += 300ms; // stale map: a new task starts; a reset meanwhile discards its map
    impl.refreshFrameMap(in, true, result);
    ASSERT_TRUE(impl.frameMapPending());
    runtime->resetTracking();
    impl.pendingFrameMaps.wait();
    impl.refreshFrameMap(in, false, result);
    EXPECT_EQ(impl.frameMapFor(in), nullptr);
}

TEST(FaceSegmentation, DestroyingTheEngineWaitsForTheBackgroundTask) {
    for (int i = 0; i < 3; ++i) {
        auto runtime = engine();
        FaceInput in = frameWithFaces({{10, 6}});
        FaceResult result;
        runtime->impl().refreshFrameMap(in, true, result);
        EXPECT_TRUE(runtime->impl().frameMapPending());
        runtime.reset(); // must not return before the task that reads the sessions has finished
    }
}

TEST(FaceTracking, TinyPipelineKeepsIdsAndReusesDetections) {
    auto runtime = engine();
    auto& impl = runtime->impl();
    std::uint64_t firstIds[2] = {};
    for (int frame = 0; frame < 3; ++frame) {
        FaceInput in = frameWithFaces({{30, 12}});
        paintSquare(in, 336 + frame * 8, 208, 64); // the first face moves 8 pixels a frame
        in.captureTime = SteadyTime{} + 5s + frame * 100ms;
        FaceResult result;
        impl.tracker.prepare(in);
        impl.schedule.beginFrame(in);
        const bool reused = impl.schedule.canReuse(in);
        const auto detections = reused ? impl.schedule.reusedDetections() : impl.detect(in, result);
        EXPECT_EQ(reused, frame > 0) << frame;
        const auto outcome = impl.mesh(in, detections, result);
        ASSERT_EQ(outcome.measurements.size(), 2u);
        const bool confirmed = impl.schedule.measurements(detections, outcome.measurements, reused);
        EXPECT_TRUE(confirmed) << frame;
        const auto tracks = impl.tracker.update(outcome.measurements, in.captureTime);
        if (frame == 0) {
            firstIds[0] = tracks[0].id;
            firstIds[1] = tracks[1].id;
        } else {
            EXPECT_EQ(tracks[0].id, firstIds[0]);
            EXPECT_EQ(tracks[1].id, firstIds[1]);
        }
    }
    runtime->resetTracking();
    EXPECT_TRUE(impl.tracker.tracks().empty());
    EXPECT_EQ(impl.tracker.nextId(), 3u);
    EXPECT_EQ(impl.resetCount, 1u);
}

// Last: an inference failure on DirectML is permanent for the process.
TEST(FaceGpuFailure, LaterEnginesSkipDirectMl) {
    markFaceGpuFailed();
    EXPECT_EQ(faceGpuFallbackReason(), 4);
    auto runtime = engine();
    EXPECT_EQ(runtime->impl().providerMode, 3);
    EXPECT_EQ(faceGpuFallbackReason(), 4);
}

} // namespace
} // namespace orvane
