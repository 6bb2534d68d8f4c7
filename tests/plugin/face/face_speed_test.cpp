/*
 * Checks how fast faces move between frames and how long a face may fade out. The speed tests feed
 * a tracker two results in time order, since the first sighting of a face leaves nothing to
 * compare with. The fade tests call plain functions with set speeds and timings and compare exact
 * milliseconds.
 */
#include "face/face_speed.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

FaceInput frameAt(std::chrono::milliseconds ms) {
    FaceInput in;
    in.width = 1000;
    in.height = 1000;
    // Capture times count from the clock's zero point, so two frames differ by exactly the
    // milliseconds the test names.
    in.captureTime = SteadyTime{} + ms;
    return in;
}

FaceResult resultWith(std::vector<std::pair<std::uint64_t, float>> faces, float side = 0.4f) {
    FaceResult r;
    for (auto [id, x] : faces) {
        FaceTrack t;
        t.id = id;
        r.tracks.push_back(t);
        r.meshes.push_back(test::plausibleMesh(x, 0.5f, side));
    }
    return r;
}

TEST(FaceSpeed, MeasuresMovementPerFaceWidthAndTime) {
    face_detail::SpeedTracker speeds;
    FaceResult first = resultWith({{1, 0.5f}});
    speeds.update(first, frameAt(1000ms));
    EXPECT_EQ(first.speed, -1.0f); // a face's first frame has no mark
    // Face width = 0.4 x 0.5 x 1000 = 200 px; every point moves 10 px in 100 ms: 5 % per 100 ms.
    FaceResult second = resultWith({{1, 0.51f}});
    speeds.update(second, frameAt(1100ms));
    EXPECT_NEAR(second.speed, 5.0f, 1e-3);
    ASSERT_EQ(speeds.trackSpeeds().size(), 1u);
}

TEST(FaceSpeed, UnknownWhenAnyFaceIsNew) {
    face_detail::SpeedTracker speeds;
    FaceResult first = resultWith({{1, 0.3f}});
    speeds.update(first, frameAt(1000ms));
    FaceResult second = resultWith({{1, 0.305f}, {2, 0.7f}});
    speeds.update(second, frameAt(1100ms));
    EXPECT_EQ(second.speed, -1.0f);
    ASSERT_EQ(speeds.trackSpeeds().size(), 1u);
    // The known face keeps its own speed although the result as a whole reports -1: 0.005 x 1000 =
    // 5 px over a 200 px face in 100 ms is 2.5 %.
    EXPECT_NEAR(speeds.trackSpeeds()[0].second, 2.5f, 1e-3);
}

TEST(FaceSpeed, NoSpeedForTinyFacesOrOutOfRangeIntervals) {
    // Each case breaks one condition: a face 0.015 x 0.5 x 1000 = 7.5 px wide, then intervals of
    // 501 ms and 9 ms with a normal face.
    const std::pair<float, std::chrono::milliseconds> cases[] = {{0.015f, 100ms}, {0.4f, 501ms}, {0.4f, 9ms}};
    for (auto [side, dt] : cases) {
        face_detail::SpeedTracker speeds;
        FaceResult a = resultWith({{1, 0.5f}}, side);
        speeds.update(a, frameAt(1000ms));
        FaceResult b = resultWith({{1, 0.505f}}, side);
        speeds.update(b, frameAt(1000ms + dt));
        EXPECT_EQ(b.speed, -1.0f) << side << " " << dt.count();
    }
}

TEST(FaceFadeOut, FollowsSpeedAndWorkerTiming) {
    FaceResult r;
    r.speed = -1.0f;
    r.intervalMs = 0.0f;
    EXPECT_DOUBLE_EQ(faceFadeOutMs(r), 400.0);
    r.speed = 0.5f;
    r.intervalMs = 40.0f;
    r.latencyMs = 60.0f;
    EXPECT_DOUBLE_EQ(faceFadeOutMs(r), 700.0);
    r.speed = 5.0f;
    r.intervalMs = 200.0f;
    r.latencyMs = 150.0f;
    EXPECT_DOUBLE_EQ(faceFadeOutMs(r), 770.0); // 200 + 150 + 200, then 220
    // A slow render rate: the next result is due an interval and the latency later.
    r.intervalMs = 1155.0f;
    r.latencyMs = 400.0f;
    EXPECT_DOUBLE_EQ(faceFadeOutMs(r), 1155.0 + 400.0 + 1155.0 + 220.0);
}

// The expected hold is twice the interval plus the latency, raised to 180: 40 and 60 give 140, so
// 180; 100 and 60 give 260. A -1 for either timing also gives 180.
TEST(FaceFadeOut, TheCadenceHoldsAtLeast180MsAndHasNoCeiling) {
    const struct {
        float interval, latency;
        double hold;
    } cases[] = {{-1, 10, 180}, {40, -1, 180}, {0, 50, 180}, {40, 60, 180}, {100, 60, 260},
                 {200, 150, 550}, {1155, 400, 2710}, {3000, 1000, 7000}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(faceCadenceHoldMs(c.interval, c.latency), c.hold) << c.interval << " " << c.latency;
}

} // namespace
} // namespace orvane
