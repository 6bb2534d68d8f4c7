/*
 * Exercises face identity and smoothing over time, reuse of earlier detections, mesh plausibility
 * and the filtering of detector candidates, all on generated meshes without images or models. The
 * helpers build one face in several forms: a mesh in fractions of the frame becomes a measured
 * track, and a track becomes a detection in pixels. `Tracker` carries state from frame to frame,
 * so each frame goes through `prepare` before `update` is given that frame's measurements.
 * `DetectionSchedule` is driven by `beginFrame`, then a recorded detector run or a reuse, then
 * `measurements`, which pairs detections with meshes.
 */
#include "face/tracking.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace orvane::face_detail {
namespace {

using namespace std::chrono_literals;
using test::plausibleMesh;

// The extra second keeps the 0 ms frame distinct from a default `SteadyTime{}`.
SteadyTime at(std::chrono::milliseconds ms) {
    return SteadyTime{} + 1s + ms;
}

// Sets only size, generation and capture time, no pixels. A different generation stands for a
// change of source.
FaceInput frame(std::chrono::milliseconds ms, std::uint64_t generation = 1, std::uint32_t w = 640,
                std::uint32_t h = 480) {
    FaceInput in;
    in.width = w;
    in.height = h;
    in.generation = generation;
    in.captureTime = at(ms);
    return in;
}

// Centre and side are fractions of the frame. The box is derived last because it depends on the
// mesh already being in the track.
FaceTrack measured(float cx, float cy, float side = 0.4f, double score = 0.9) {
    FaceTrack t;
    t.mesh = plausibleMesh(cx, cy, side);
    t.detectionScore = score;
    t.meshConfidence = 0.95;
    setBoxFromMesh(t);
    return t;
}

TEST(Tracker, KeepsIdsAndHandsOutNewOnes) {
    Tracker tracker;
    tracker.prepare(frame(0ms));
    auto first = tracker.update({measured(0.3f, 0.5f), measured(0.7f, 0.5f)}, at(0ms));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, 1u);
    EXPECT_EQ(first[1].id, 2u);
    tracker.prepare(frame(40ms));
    // The same two places in swapped order: ids follow position, not list index, while the results
    // keep the order of the input.
    auto second = tracker.update({measured(0.7f, 0.5f), measured(0.3f, 0.5f)}, at(40ms));
    EXPECT_EQ(second[0].id, 2u);
    EXPECT_EQ(second[1].id, 1u);
}

TEST(Tracker, TwoFacesOnOneOldTrackSplitIds) {
    Tracker tracker;
    tracker.prepare(frame(0ms));
    tracker.update({measured(0.5f, 0.5f)}, at(0ms));
    tracker.prepare(frame(40ms));
    // Both faces lie close to the one old track, only 0.02 apart. The exact match keeps id 1 and
    // the other gets a fresh id, so no id is given twice.
    const auto out = tracker.update({measured(0.5f, 0.5f), measured(0.52f, 0.5f)}, at(40ms));
    EXPECT_EQ(out[0].id, 1u);
    EXPECT_EQ(out[1].id, 2u);
}

TEST(Tracker, BlendWeightFollowsTimeAndShift) {
    struct Case {
        std::chrono::milliseconds dt;
        float move;
        double weight;
    };
    // The time weight is 1 - exp(-dt / 40 ms), with a floor of 0.3. The large move overrides it:
    // of a 0.05 shift in 5 ms, 0.85 is followed at once, which is 0.0425.
    const Case cases[] = {
        {40ms, 0.004f, 1.0 - std::exp(-1.0)}, // 0.632
        {5ms, 0.004f, 0.3},                   // 0.118 raised to 0.3
        {5ms, 0.05f, 0.85},                   // shift above 5 % of the box
    };
    for (const Case& c : cases) {
        Tracker tracker;
        tracker.prepare(frame(0ms));
        const FaceTrack before = measured(0.5f, 0.5f);
        tracker.update({before}, at(0ms));
        tracker.prepare(frame(c.dt));
        const FaceTrack after = measured(0.5f + c.move, 0.5f);
        const auto out = tracker.update({after}, at(c.dt));
        // A weight of 0 would keep the old point and 1 would take the new one. For 40 ms, 0.632 of
        // the 0.004 move is about 0.0025.
        const double expected = double{before.mesh[10].x} + double{after.mesh[10].x - before.mesh[10].x} * c.weight;
        EXPECT_NEAR(out[0].mesh[10].x, expected, 1e-5) << c.dt.count();
        // The origin has to match the blended mesh that is returned, not the raw measurement.
        EXPECT_FLOAT_EQ(out[0].origin[0], meshBounds(out[0].mesh)[0]);
    }
}

TEST(Tracker, ForgetsAfter250msAndResetsAfterGap) {
    Tracker tracker;
    tracker.prepare(frame(0ms));
    tracker.update({measured(0.5f, 0.5f)}, at(0ms));
    tracker.prepare(frame(200ms));
    // An update without faces does not refresh the track, whose age still counts from 0 ms. It
    // also keeps the gap to the next frame at 60 ms, so the track goes because of its age.
    tracker.update({}, at(200ms));
    tracker.prepare(frame(260ms)); // last seen 260 ms ago
    EXPECT_TRUE(tracker.tracks().empty());
    // The face is back in the same place but gets id 2, since the id of a forgotten track is not
    // handed out again.
    EXPECT_EQ(tracker.update({measured(0.5f, 0.5f)}, at(260ms))[0].id, 2u);

    tracker.prepare(frame(611ms)); // 351 ms after the previous frame
    EXPECT_TRUE(tracker.tracks().empty());
    tracker.update({measured(0.5f, 0.5f)}, at(611ms));
    // Only 29 ms after the last update, so neither age nor a gap can empty the list; the changed
    // generation does.
    tracker.prepare(frame(640ms, 2)); // new source
    EXPECT_TRUE(tracker.tracks().empty());
}

TEST(Tracker, ReturnsEveryMeasurementButRemembersTwenty) {
    Tracker tracker;
    tracker.prepare(frame(0ms));
    std::vector<FaceTrack> many;
    // A grid of 5 x 5 faces. The side of 0.03 is below the column step of 0.04, so neighbours stay
    // separate faces.
    for (int i = 0; i < 25; ++i)
        many.push_back(
            measured(0.02f + 0.04f * static_cast<float>(i % 5), 0.1f + 0.2f * static_cast<float>(i / 5), 0.03f));
    EXPECT_EQ(tracker.update(many, at(0ms)).size(), 25u);
    EXPECT_EQ(tracker.tracks().size(), 20u);
}

// The box holds left, top, width and height as fractions, while a detection holds its centre and
// size in pixels. A box of 0.3, 0.3, 0.4, 0.4 on 640 x 480 gives centre 320, 240 and size 256 x
// 192.
Detection detectionFor(const FaceTrack& t, std::uint32_t W, std::uint32_t H) {
    const Box4 b = trackBox(t);
    Detection d;
    d.score = 0.9f;
    d.cx = (b[0] + b[2] / 2) * static_cast<float>(W);
    d.cy = (b[1] + b[3] / 2) * static_cast<float>(H);
    d.w = b[2] * static_cast<float>(W);
    d.h = b[3] * static_cast<float>(H);
    return d;
}

TEST(DetectionSchedule, ReusesWithin250msAndFollowsTheMesh) {
    DetectionSchedule schedule;
    FaceInput in = frame(0ms);
    schedule.beginFrame(in);
    // No detector run has been recorded yet, so there is nothing to reuse.
    EXPECT_FALSE(schedule.canReuse(in));
    schedule.recordDetectorRun(in, 1);
    const FaceTrack t0 = measured(0.5f, 0.5f);
    const Detection d0 = detectionFor(t0, 640, 480);
    ASSERT_TRUE(schedule.measurements({d0}, {t0}, false));

    in = frame(100ms);
    schedule.beginFrame(in);
    ASSERT_TRUE(schedule.canReuse(in));
    const FaceTrack t1 = measured(0.52f, 0.5f);
    // The last argument is true for reused detections and false for fresh ones. An accepted call
    // also moves the stored detection to the new mesh: 0.02 of the width is 12.8 pixels.
    ASSERT_TRUE(schedule.measurements(schedule.reusedDetections(), {t1}, true));
    EXPECT_NEAR(schedule.reusedDetections()[0].cx, d0.cx + 0.02f * 640.0f, 0.01f);
    EXPECT_FLOAT_EQ(schedule.reusedDetections()[0].points[0], t1.mesh[33].x * 640.0f);

    // 150 ms is still inside the reuse window, so the refusal comes from `countOnly` alone.
    FaceInput counting = frame(150ms);
    counting.countOnly = true;
    EXPECT_FALSE(schedule.canReuse(counting));

    in = frame(260ms);
    schedule.beginFrame(in);
    // 260 ms after the detector run, though only 160 ms after the reuse: reusing a detection does
    // not restart the window.
    EXPECT_FALSE(schedule.canReuse(in));
}

TEST(DetectionSchedule, RejectsMismatchesAndGrowth) {
    DetectionSchedule schedule;
    FaceInput in = frame(0ms);
    schedule.beginFrame(in);
    schedule.recordDetectorRun(in, 3);
    const FaceTrack a = measured(0.3f, 0.5f, 0.3f), b = measured(0.7f, 0.5f, 0.3f);
    // Three detections against two meshes cannot be paired one to one, so the call fails and no
    // anchors are kept.
    EXPECT_FALSE(schedule.measurements(
        {detectionFor(a, 640, 480), detectionFor(b, 640, 480), detectionFor(b, 640, 480)}, {a, b}, false));
    EXPECT_TRUE(schedule.anchors().empty());

    ASSERT_TRUE(schedule.measurements({detectionFor(a, 640, 480)}, {a}, false));
    // Scaling the side by the root of 2.1 makes the area 2.1 times as large, from a side of 0.3 to
    // about 0.435. The refusal must also drop the anchors accepted just before.
    const FaceTrack grown = measured(0.3f, 0.5f, 0.3f * std::sqrt(2.1f));
    EXPECT_FALSE(schedule.measurements(schedule.reusedDetections(), {grown}, true));
    EXPECT_TRUE(schedule.anchors().empty());
}

TEST(GeometryReliable, RejectsImplausibleMeshes) {
    EXPECT_TRUE(geometryReliable(plausibleMesh(0.5f, 0.5f, 0.5f), 640, 480));
    // The mesh accepted above fails on a frame only 15 pixels wide, so the frame size matters as
    // well as the shape.
    EXPECT_FALSE(geometryReliable(plausibleMesh(0.5f, 0.5f, 0.5f), 15, 480));
    // Bounding box 0.93 of the frame width: side x 120/256 = 0.93.
    EXPECT_FALSE(geometryReliable(plausibleMesh(0.5f, 0.5f, 0.93f * 256.0f / 128.0f), 640, 1280));
    // More than 65 % outside on one axis.
    EXPECT_FALSE(geometryReliable(plausibleMesh(-0.16f, 0.5f, 0.5f), 640, 480));
    Mesh m = plausibleMesh(0.5f, 0.5f, 0.5f);
    // A single point that is not a number is enough to reject the whole mesh.
    m[100].x = std::nanf("");
    EXPECT_FALSE(geometryReliable(m, 640, 480));
    // Starts from a clean mesh again, as the NaN left in the old one would cause the rejection by
    // itself.
    m = plausibleMesh(0.5f, 0.5f, 0.5f);
    m[263] = m[33]; // eyes on one point
    EXPECT_FALSE(geometryReliable(m, 640, 480));
}

TEST(CandidateRules, WeakCandidatesNeedATrackOrANeighbour) {
    std::vector<TrackState> tracks(1);
    tracks[0].track = measured(0.25f, 0.25f, 0.3f);
    const Detection nearTrack = detectionFor(tracks[0].track, 640, 480);
    Detection weak = nearTrack;
    weak.score = 0.6f;
    Detection far = weak;
    far.cx = 500;
    far.cy = 400;
    Detection strong = far;
    strong.score = 0.8f;
    Detection previous = far;
    previous.cx += 10;
    // With no tracks and no previous detections, a score of 0.8 is enough on its own.
    EXPECT_TRUE(keepCandidate(strong, true, {}, 640, 480, false, {}));
    EXPECT_TRUE(keepCandidate(weak, false, tracks, 640, 480, false, {}));
    // Only the second argument differs from the check above, and it makes the weak candidate fail
    // despite lying on a track.
    EXPECT_FALSE(keepCandidate(weak, true, tracks, 640, 480, false, {}));
    EXPECT_FALSE(keepCandidate(far, false, tracks, 640, 480, false, {previous}));
    // The previous detection is 10 pixels away in both checks, but such a neighbour only helps
    // when the sixth argument is true.
    EXPECT_TRUE(keepCandidate(far, false, tracks, 640, 480, true, {previous}));
    // Now 210 pixels away, the previous detection no longer counts as a neighbour.
    previous.cx += 200;
    EXPECT_FALSE(keepCandidate(far, false, tracks, 640, 480, true, {previous}));
}

TEST(CandidateRules, TrackedCandidatesComeFirst) {
    std::vector<TrackState> tracks(1);
    tracks[0].track = measured(0.75f, 0.5f, 0.3f);
    Detection tracked = detectionFor(tracks[0].track, 640, 480);
    tracked.score = 0.6f;
    Detection a = detectionFor(measured(0.2f, 0.5f, 0.3f), 640, 480);
    a.score = 0.95f;
    std::vector<Detection> list = {a, tracked};
    // The track outranks the score: 0.6 moves ahead of 0.95, although it was listed second. The
    // two lie 352 pixels apart, so only one of them matches the track.
    orderTrackedFirst(list, tracks, 640, 480);
    EXPECT_EQ(list[0].score, 0.6f);
    EXPECT_EQ(list[1].score, 0.95f);
}

} // namespace
} // namespace orvane::face_detail
