// Whole analysis passes on tiny generated models whose mesh draws a face-like outline: statuses,
// masks, counters, the detection schedule, the probe's pacing and frame checks.
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"
#include "face/presence.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::blackFrame;
using test::paintSquare;

std::unique_ptr<FaceRuntime> engine() {
    return std::make_unique<FaceRuntime>(std::filesystem::path(ORVANE_TEST_TINY_MODELS) / "shaped",
                                         ORVANE_TEST_ORT_PATH);
}

// White 64 x 64 faces centred on stride-32 cells (col, row) of a black frame.
FaceInput frameWithFaces(std::initializer_list<std::pair<int, int>> cells, SteadyTime at = SteadyTime{} + 5s) {
    FaceInput in = blackFrame(1280, 720);
    for (auto [col, row] : cells)
        paintSquare(in, col * 32 + 16, row * 32 + 16, 64);
    in.captureTime = at;
    in.generation = 7;
    in.frameNumber = 42;
    return in;
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "none";
}

std::uint8_t maskAt(const FaceResult& r, float x, float y, std::size_t channel) {
    const std::size_t n = r.maskSize;
    return r.mask[(static_cast<std::size_t>(y * static_cast<float>(n)) * n +
                   static_cast<std::size_t>(x * static_cast<float>(n))) *
                      4 +
                  channel];
}

TEST(FaceAnalysis, FramesOutOfRangeAreRefused) {
    auto runtime = engine();
    FaceInput small = blackFrame(16, 16);
    small.width = small.height = 15;
    small.pixels.resize(15 * 15 * 4);
    FaceInput wide;
    wide.width = 8193;
    wide.height = 16;
    wide.pixels.resize(8193u * 16u * 4u);
    FaceInput short1 = blackFrame(64, 64);
    short1.pixels.pop_back();
    for (const FaceInput* in : {&small, &wide, &short1}) {
        EXPECT_EQ(errorOf([&] { runtime->infer(*in); }), "face_frame_invalid");
        EXPECT_EQ(errorOf([&] { runtime->inferUpright(*in); }), "face_frame_invalid");
    }
}

TEST(FaceAnalysis, OneFaceGivesACompleteResult) {
    auto runtime = engine();
    const FaceInput in = frameWithFaces({{20, 11}});
    const FaceResult r = runtime->infer(in);
    ASSERT_EQ(r.status, "detected");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.generation, 7u);
    EXPECT_EQ(r.width, 1280u);
    EXPECT_EQ(r.time, in.captureTime);
    EXPECT_EQ(r.sourceTime, in.captureTime);
    EXPECT_EQ(r.detectedCount, 1u);
    EXPECT_EQ(r.detectorPasses, 1u);
    EXPECT_EQ(r.probes, 0u);
    ASSERT_EQ(r.tracks.size(), 1u);
    ASSERT_EQ(r.meshes.size(), 1u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.mask.size(), 640u * 640u * 4u);
    EXPECT_EQ(r.regions.size(), 640u * 640u * 4u);
    EXPECT_EQ(r.reference, in.pixels);
    EXPECT_EQ(r.maskFrame, 42u);
    EXPECT_GT(r.activeSkinPixels, 0u);
    EXPECT_EQ(r.rejectedCount, r.smallRejected + r.presenceRejected + r.geometryRejected + r.semanticFacesRejected);
    EXPECT_DOUBLE_EQ(r.topConfidence, r.tracks[0].confidence);
    // The mask lies on the face, not on the black background, and the face is white skin.
    const float fx = (20 * 32 + 16) / 1280.0f, fy = (11 * 32 + 16) / 720.0f;
    EXPECT_GT(maskAt(r, fx, fy + 0.01f, 0), 0);
    EXPECT_EQ(maskAt(r, 0.1f, 0.1f, 0), 0);
    EXPECT_EQ(maskAt(r, 0.1f, 0.1f, 2), 0);
    EXPECT_EQ(r.toneFaces, 1u);
    EXPECT_EQ(r.skinValid, 1.0f);
    EXPECT_EQ(r.skinHue, -1.0f); // white is grey
    EXPECT_EQ(r.toneMap.size(), 4096u);
    EXPECT_EQ(r.mesh[10].y, r.tracks[0].mesh[10].y);
    EXPECT_GE(r.inferenceMs, 0.0);
    EXPECT_GT(r.stageMs[face_timing::DetectRun], 0.0);
    EXPECT_GT(r.stageMs[face_timing::MaskMerge], 0.0);
}

TEST(FaceAnalysis, TheFrameMapIsSampledOncePerMapAndFollowsItsReplacement) {
    // A stream 40 ms apart: the whole-frame map is made again every 250 ms, and the frames between
    // copy its samples instead of sampling it anew. What a pass keeps must be the samples of the map
    // installed now, the masks must be those of an engine that samples every frame, and a reset
    // drops the samples.
    auto runtime = engine();
    auto sampling = engine();
    auto& impl = runtime->impl();
    FaceInput in = frameWithFaces({{20, 11}});
    std::set<std::uint64_t> versionsKept;
    int framesCopied = 0;
    for (int frame = 0; frame < 40; ++frame) {
        // The face moves 3 pixels a frame, so each new map differs from the one before.
        const FaceInput moved = frameWithFaces({}, in.captureTime + 40ms);
        in.pixels = moved.pixels;
        paintSquare(in, 20 * 32 + 16 + 3 * frame, 11 * 32 + 16, 64);
        in.captureTime += 40ms;
        ++in.frameNumber;
        // Both engines install their whole-frame maps on the same frames.
        for (FaceRuntime* each : {runtime.get(), sampling.get()})
            if (each->impl().frameMapPending())
                each->impl().pendingFrameMaps.wait();
        sampling->impl().sampledMap.reset();
        const std::uint64_t versionBefore = impl.sampledMap ? impl.sampledMapVersion : 0;
        const FaceResult r = runtime->infer(in);
        const FaceResult expected = sampling->infer(in);
        ASSERT_EQ(r.status, "detected") << frame;
        EXPECT_EQ(r.mask, expected.mask) << frame;
        EXPECT_EQ(r.activeSkinPixels, expected.activeSkinPixels) << frame;
        if (!impl.sampledMap || impl.sampledMapVersion != impl.frameMapVersion)
            continue;
        ASSERT_NE(impl.frameMapFor(in), nullptr);
        EXPECT_EQ(*impl.sampledMap, face_detail::sampleBodyChannel(impl.frameMap, r.maskSize)) << frame;
        EXPECT_EQ(impl.sampledMapSide, r.maskSize);
        versionsKept.insert(impl.sampledMapVersion);
        framesCopied += versionBefore == impl.sampledMapVersion ? 1 : 0;
    }
    EXPECT_GE(versionsKept.size(), 2u); // replaced maps were sampled again
    EXPECT_GT(framesCopied, 10);
    runtime->resetTracking();
    EXPECT_EQ(impl.sampledMap, nullptr);
}

TEST(FaceAnalysis, CountOnlyStopsAfterTheDetector) {
    auto runtime = engine();
    FaceInput in = frameWithFaces({{5, 5}, {30, 15}});
    in.countOnly = true;
    FaceResult r = runtime->infer(in);
    EXPECT_EQ(r.status, "counted");
    EXPECT_EQ(r.detectedCount, 2u);
    EXPECT_EQ(r.boxes.size(), 2u);
    EXPECT_TRUE(r.tracks.empty());
    EXPECT_TRUE(r.mask.empty());
    EXPECT_EQ(r.meshAttempts, 0u);
    EXPECT_EQ(r.probes, 0u);

    // The count left no measurements behind: the next frame detects again.
    in.countOnly = false;
    in.captureTime += 50ms;
    r = runtime->infer(in);
    EXPECT_EQ(r.status, "detected");
    EXPECT_FALSE(r.roiTracked);
    EXPECT_EQ(r.detectorPasses, 1u);

    FaceInput empty = frameWithFaces({});
    empty.countOnly = true;
    EXPECT_EQ(runtime->infer(empty).status, "no_face");
}

TEST(FaceAnalysis, TwelveFacesAreCountedAndTenMeshed) {
    auto runtime = engine();
    const FaceInput in = frameWithFaces(
        {{2, 3}, {7, 3}, {12, 3}, {17, 3}, {22, 3}, {27, 3}, {2, 14}, {7, 14}, {12, 14}, {17, 14}, {22, 14}, {27, 14}});
    const FaceResult r = runtime->infer(in);
    EXPECT_EQ(r.detectedCount, 12u);
    EXPECT_EQ(r.limitedCount, 2u);
    EXPECT_EQ(r.boxes.size(), 12u);
    EXPECT_LE(r.meshAttempts, 12u);
    EXPECT_EQ(r.status, "detected");
    EXPECT_EQ(r.tracks.size(), 10u);
    EXPECT_EQ(r.meshes.size(), 10u);
}

TEST(FaceAnalysis, RecentDetectionsAreReusedUntilTheyAreOld) {
    auto runtime = engine();
    FaceInput in = frameWithFaces({{20, 11}});
    ASSERT_EQ(runtime->infer(in).status, "detected");
    in.captureTime += 100ms;
    FaceResult r = runtime->infer(in);
    EXPECT_EQ(r.status, "detected");
    EXPECT_TRUE(r.roiTracked);
    EXPECT_EQ(r.detectorPasses, 0u);
    EXPECT_EQ(r.detectedCount, 1u);
    in.captureTime += 160ms; // 260 ms after the detection
    r = runtime->infer(in);
    EXPECT_FALSE(r.roiTracked);
    EXPECT_EQ(r.detectorPasses, 1u);
}

TEST(FaceAnalysis, AReusedFaceThatMovedAwayIsDetectedAgainInTheSameCall) {
    auto runtime = engine();
    ASSERT_EQ(runtime->infer(frameWithFaces({{20, 11}})).status, "detected");
    const FaceResult r = runtime->infer(frameWithFaces({{5, 4}}, SteadyTime{} + 5s + 100ms));
    EXPECT_EQ(r.status, "detected");
    EXPECT_FALSE(r.roiTracked);
    EXPECT_EQ(r.detectorPasses, 1u);
    EXPECT_EQ(r.meshAttempts, 3u); // the reused run's mesh and its tighter retry, then the new face's
    ASSERT_EQ(r.tracks.size(), 1u);
    EXPECT_NEAR(r.tracks[0].origin[0] + r.tracks[0].size[0] / 2, (5 * 32 + 16) / 1280.0f, 0.01f);
}

TEST(FaceAnalysis, WithoutFacesTheProbeRunsAtMostOnceASecond) {
    auto runtime = engine();
    FaceInput in = frameWithFaces({});
    FaceResult r = runtime->infer(in);
    EXPECT_EQ(r.status, "no_face");
    EXPECT_EQ(r.probes, 3u);
    EXPECT_EQ(r.quarterTurns, 0u);
    in.captureTime += 500ms;
    r = runtime->infer(in);
    EXPECT_EQ(r.probes, 0u);
    in.captureTime += 600ms;
    EXPECT_EQ(runtime->infer(in).probes, 3u);
}

TEST(FaceAnalysis, APictureWithoutFacesIsSearchedAtItsOwnPace) {
    // No face: the detector looks every 100 ms (its half-size pass every 250 ms) instead of on every
    // frame; a face that appears is found by the next look, and a count-only frame always looks.
    auto runtime = engine();
    FaceInput in = frameWithFaces({});
    ASSERT_EQ(runtime->infer(in).probes, 3u); // the first frame also probes the other turns
    std::vector<std::uint32_t> runs;
    for (int k = 1; k <= 8; ++k) {
        in.captureTime += 40ms;
        const FaceResult r = runtime->infer(in);
        EXPECT_EQ(r.status, "no_face");
        EXPECT_EQ(r.probes, 0u);
        runs.push_back(r.detectorPasses);
    }
    // +40: both passes (the probe forgot the detections); +160 and +280: the full pass; +400 (250 ms
    // after the last half-size pass): both again.
    EXPECT_EQ(runs, (std::vector<std::uint32_t>{2, 0, 0, 1, 0, 0, 1, 0}));

    FaceInput counting = in;
    counting.captureTime += 20ms;
    counting.countOnly = true;
    EXPECT_EQ(runtime->infer(counting).detectorPasses, 2u);

    FaceInput face = frameWithFaces({{20, 11}}, counting.captureTime + 20ms);
    face.generation = in.generation;
    FaceResult r = runtime->infer(face); // within 100 ms of the last look (the count): not looked for yet
    EXPECT_EQ(r.status, "no_face");
    face.captureTime += 80ms;
    r = runtime->infer(face);
    EXPECT_EQ(r.status, "detected");
    EXPECT_EQ(r.detectorPasses, 1u);
}

TEST(FaceAnalysis, AFaceSeenLatelyIsNotSearchedForInOtherTurns) {
    auto runtime = engine();
    ASSERT_EQ(runtime->infer(frameWithFaces({{20, 11}})).status, "detected");
    const FaceResult r = runtime->infer(frameWithFaces({}, SteadyTime{} + 6s));
    EXPECT_EQ(r.status, "no_face");
    EXPECT_EQ(r.probes, 0u);
    EXPECT_EQ(runtime->infer(frameWithFaces({}, SteadyTime{} + 6600ms)).probes, 3u);
}

TEST(FaceAnalysis, AFaceOnlyFoundTurnedIsFoundByTheProbeAndItsTurnKept) {
    // This detector scores only the tensor's left 640 pixels: the face on the right is found only
    // once the picture is turned.
    FaceRuntime runtime(std::filesystem::path(ORVANE_TEST_TINY_MODELS) / "shaped_left_only", ORVANE_TEST_ORT_PATH);
    FaceInput in = frameWithFaces({{30, 3}});
    FaceResult r = runtime.infer(in);
    ASSERT_EQ(r.status, "detected");
    EXPECT_EQ(r.probes, 3u);
    EXPECT_EQ(r.quarterTurns, 1u); // every turn finds it upright with score 1: the first one wins
    EXPECT_EQ(r.width, 1280u);
    EXPECT_EQ(r.height, 720u);
    EXPECT_EQ(r.detectorPasses, 5u); // upright at 1280 and 640, then one per probe
    ASSERT_EQ(r.tracks.size(), 1u);
    // Mapped back onto the frame as delivered: the face is at the square, and so is its mask.
    const float cx = r.tracks[0].origin[0] + r.tracks[0].size[0] / 2,
                cy = r.tracks[0].origin[1] + r.tracks[0].size[1] / 2;
    EXPECT_NEAR(cx, 976.0f / 1280.0f, 0.02f);
    EXPECT_NEAR(cy, 112.0f / 720.0f, 0.04f);
    EXPECT_GT(maskAt(r, cx, cy, 0), 0);
    EXPECT_EQ(maskAt(r, 0.2f, 0.5f, 0), 0);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NEAR(r.boxes[0][0] + r.boxes[0][2] / 2, 976.0f, 20.0f);

    // The next frame starts at that turn: found without probing.
    in.captureTime += 40ms;
    r = runtime.infer(in);
    EXPECT_EQ(r.status, "detected");
    EXPECT_EQ(r.probes, 0u);
    EXPECT_EQ(r.quarterTurns, 1u);
    // Back to upright on request, which also forgets when the face was seen: the probe finds it again.
    runtime.forgetDirection();
    in.captureTime += 40ms;
    r = runtime.infer(in);
    EXPECT_EQ(r.probes, 3u);
    EXPECT_EQ(r.quarterTurns, 1u);
}

TEST(FaceAnalysis, MasksFoundAtAQuarterTurnCarryTheFrameNumber) {
    // The masks of a frame analysed turned describe that frame: its number is kept, so render's
    // motion history can follow faces of a sideways camera.
    FaceRuntime runtime(std::filesystem::path(ORVANE_TEST_TINY_MODELS) / "shaped_left_only", ORVANE_TEST_ORT_PATH);
    FaceInput in = frameWithFaces({{30, 3}});
    FaceResult r = runtime.infer(in); // the probe finds it turned
    ASSERT_EQ(r.status, "detected");
    ASSERT_NE(r.quarterTurns, 0u);
    EXPECT_EQ(r.maskFrame, 42u);
    in.captureTime += 40ms;
    in.frameNumber = 43;
    r = runtime.infer(in); // found at the kept turn
    ASSERT_EQ(r.status, "detected");
    EXPECT_EQ(r.probes, 0u);
    EXPECT_EQ(r.maskFrame, 43u);
}

TEST(FaceAnalysis, LiveSoloMeshesOnlyTheGatesMainFace) {
    auto gate = std::make_shared<ov_live::SoloGate>();
    gate->setPreferredFeeder(ov_live::face);
    // The gate's main face: the face at cell (30, 15), in the gate's 960-pixel frame.
    const float k = 960.0f / 1280.0f;
    const Box4 mainFace = {(30 * 32 + 16 - 32) * k, (15 * 32 + 16 - 32) * k, 64 * k, 64 * k};
    ASSERT_TRUE(gate->feed(ov_live::face, gate->generation(), 5.0, {mainFace}, 960, 540));

    auto runtime = engine();
    runtime->setSoloGate(gate);
    FaceInput in = frameWithFaces({{5, 5}, {30, 15}});
    in.liveSolo = true;
    FaceResult r = runtime->infer(in);
    ASSERT_EQ(r.status, "detected");
    EXPECT_TRUE(r.soloGated);
    EXPECT_EQ(r.detectedCount, 2u);
    EXPECT_EQ(r.boxes.size(), 2u);
    ASSERT_EQ(r.tracks.size(), 1u);
    EXPECT_NEAR(r.tracks[0].origin[0] + r.tracks[0].size[0] / 2, (30 * 32 + 16) / 1280.0f, 0.01f);

    // A main face that none of the frame's faces matches: nothing is meshed.
    auto elsewhere = engine();
    elsewhere->setSoloGate(gate);
    FaceInput other = frameWithFaces({{5, 5}});
    other.liveSolo = true;
    r = elsewhere->infer(other);
    EXPECT_EQ(r.status, "uncertain");
    EXPECT_EQ(r.meshAttempts, 0u);
    EXPECT_TRUE(r.tracks.empty());
}

TEST(FaceAnalysis, FacesOfAnyFrameSizeAreFound) {
    for (const auto& [w, h] :
         {std::pair{640u, 480u}, std::pair{1920u, 1080u}, std::pair{480u, 854u}, std::pair{64u, 64u}}) {
        auto runtime = engine();
        FaceInput in = blackFrame(w, h);
        paintSquare(in, 16 + 32 * static_cast<int>(w / 64), 16 + 32 * static_cast<int>(h / 64), 64);
        in.captureTime = SteadyTime{} + 1s;
        const FaceResult r = runtime->infer(in);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        EXPECT_NE(r.status, "searching") << w << "x" << h;
        if (r.status == "detected") {
            EXPECT_EQ(r.mask.size(), 640u * 640u * 4u);
            EXPECT_EQ(r.reference.size(), static_cast<std::size_t>(w) * h * 4);
        }
    }
}

} // namespace
} // namespace orvane
