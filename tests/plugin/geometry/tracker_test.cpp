// The landmark smoothing tracker on synthetic meshes: trust and reference capture, weights, still
// and moving faces, coasting, holding, parking and reviving faces.
#include "geometry/smooth_face_tracker.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace smooth_face {
namespace {

using orvane::test::syntheticMesh;

constexpr double kW = 1280.0, kH = 720.0;

TrackerMesh meshAt(double cx, double cy, double width, double score = 0.95, double yaw = 0.0) {
    return {syntheticMesh(cx, cy, width, 0.0, yaw), score};
}

// Steps the tracker `frames` times, 1/30 s apart from `t`, with one mesh; returns the next time.
double feed(Tracker& tracker, double t, int frames, const TrackerMesh& mesh) {
    for (int i = 0; i < frames; ++i, t += 1.0 / 30.0)
        tracker.step(t, {mesh}, {}, kW, kH);
    return t;
}

TEST(Tracker, UntrustedMeshesAreFollowedRawWithoutWeight) {
    Tracker tracker;
    const TrackerMesh weak = meshAt(600, 360, 200, 0.65);
    feed(tracker, 1.0, 10, weak);
    ASSERT_EQ(tracker.faces().size(), 1u);
    const Face& f = tracker.faces()[0];
    EXPECT_FALSE(f.hasRef);
    EXPECT_EQ(f.weight, 0.0);
    EXPECT_EQ(f.points[234][0], double{weak.landmarks[234][0]});
    EXPECT_EQ(f.yaw, 0.0);
}

TEST(Tracker, WeightFadesInAfterTheReferenceAndApproachesOne) {
    Tracker tracker;
    tracker.step(1.0, {meshAt(600, 360, 200)}, {}, kW, kH);
    EXPECT_TRUE(tracker.faces()[0].hasRef);
    EXPECT_EQ(tracker.faces()[0].weight, 0.0);
    double t = 1.0 + 1.0 / 30.0;
    for (int i = 0; i < 60; ++i, t += 1.0 / 30.0) {
        tracker.step(t, {meshAt(600, 360, 200)}, {}, kW, kH);
        EXPECT_LE(tracker.faces()[0].weight, smoothstep(0.0, 0.3, t - 1.0) + 1e-12);
    }
    EXPECT_GT(tracker.faces()[0].weight, 0.95);
}

TEST(Tracker, StrongYawAndTheFrameEdgeTakeTheWeightAway) {
    Tracker turned;
    feed(turned, 1.0, 60, meshAt(600, 360, 200));
    const double before = turned.faces()[0].weight;
    feed(turned, 3.0, 30, meshAt(600, 360, 200, 0.95, 60.0));
    EXPECT_LT(turned.faces()[0].weight, 0.05 * before);

    // An oval touching the frame edge: the face is never trusted, so it gets no weight.
    Tracker edge;
    feed(edge, 1.0, 30, meshAt(100, 360, 200)); // oval's left edge at x = 0
    EXPECT_FALSE(edge.faces()[0].hasRef);
    EXPECT_EQ(edge.faces()[0].weight, 0.0);
}

TEST(Tracker, AStillFaceStandsStillAndASmallJitterStaysInsideTheDeadBands) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 20, meshAt(600, 360, 200));
    const Points settled = tracker.faces()[0].points;
    for (int i = 0; i < 20; ++i, t += 1.0 / 30.0) {
        // 0.2 pixel of jitter on a 200-pixel face: well inside 0.5 % of its width.
        tracker.step(t, {meshAt(600 + (i % 2 ? 0.2 : -0.2), 360, 200)}, {}, kW, kH);
        EXPECT_EQ(tracker.faces()[0].points, settled) << "step " << i;
    }
}

TEST(Tracker, AMovingFaceIsFollowedWithLittleLag) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 10, meshAt(400, 360, 200));
    double x = 400.0;
    for (int i = 0; i < 30; ++i, t += 1.0 / 30.0)
        tracker.step(t, {meshAt(x += 6.0, 360, 200)}, {}, kW, kH);
    EXPECT_NEAR(tracker.faces()[0].points[234][0], x - 100.0, 3.0);
    EXPECT_GT(tracker.faces()[0].translationVelocity[0], 100.0);
}

// A sway at the rates a loaded machine analyses: the mouth's landmarks stay on the mesh's
// mouth instead of a dead band's width behind it (1.0 to 1.4 pixels on a 250-pixel face before).
TEST(Tracker, ASwayingFaceIsFollowedWithoutTheDeadBandsLag) {
    struct Case {
        double rate, amplitude, period;
    };
    for (const Case& c : {Case{30.0, 60.0, 4.0}, Case{5.8, 60.0, 4.0}, Case{3.0, 60.0, 4.0}, Case{30.0, 120.0, 1.5},
                          Case{5.8, 120.0, 1.5}}) {
        Tracker tracker;
        double worst = 0.0;
        double t = 1.0;
        for (int i = 0; i < static_cast<int>(c.rate * 12.0); ++i, t += 1.0 / c.rate) {
            const double x = 640.0 + c.amplitude * std::sin(2.0 * std::numbers::pi * (t - 1.0) / c.period);
            tracker.step(t, {meshAt(x, 360, 250)}, {}, kW, kH);
            if (t < 4.0)
                continue;
            const auto raw = syntheticMesh(x, 360, 250);
            for (const std::size_t k : {std::size_t{13}, std::size_t{14}, std::size_t{61}, std::size_t{291}})
                worst = std::max(worst, std::abs(tracker.faces()[0].points[k][0] - double{raw[k][0]}));
        }
        EXPECT_LT(worst, 0.6) << c.rate << " a second, " << c.amplitude << " px";
    }
}

// Once a moving face has come to rest, jitter inside the bands moves nothing again.
TEST(Tracker, AFaceThatStoppedStandsStillAgain) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 10, meshAt(400, 360, 200));
    double x = 400.0;
    for (int i = 0; i < 30; ++i, t += 1.0 / 30.0)
        tracker.step(t, {meshAt(x += 4.0, 360, 200)}, {}, kW, kH);
    t = feed(tracker, t, 30, meshAt(x, 360, 200));
    const Points settled = tracker.faces()[0].points;
    EXPECT_NEAR(settled[234][0], x - 100.0, 0.3);
    for (int i = 0; i < 20; ++i, t += 1.0 / 30.0) {
        tracker.step(t, {meshAt(x + (i % 2 ? 0.2 : -0.2), 360, 200)}, {}, kW, kH);
        EXPECT_EQ(tracker.faces()[0].points, settled) << "step " << i;
    }
}

TEST(Tracker, AFaceThatJumpedIsTakenWhereItIsAtOnce) {
    // The picture jumps by the face's width, and by a third of it.
    for (const double jump : {200.0, 70.0}) {
        Tracker tracker;
        const double t = feed(tracker, 1.0, 30, meshAt(400, 360, 200));
        tracker.step(t, {meshAt(400 + jump, 360, 200)}, {}, kW, kH);
        const Face* updated = nullptr;
        for (const Face& f : tracker.faces())
            if (f.updated)
                updated = &f;
        ASSERT_NE(updated, nullptr) << jump;
        EXPECT_NEAR(updated->points[234][0], 400.0 + jump - 100.0, 2.0) << jump;
    }
}

// Results one second apart (a loaded machine) of a face that speeds up to more than its own width
// per result: each mesh is matched where the face's velocity leads, so it stays one face whose
// weight holds instead of a new face fading in; a second face still beside it keeps its own id.
TEST(Tracker, AFastFaceAtALowResultRateIsMatchedWhereItsVelocityLeads) {
    Tracker tracker;
    double t = 1.0;
    for (int i = 0; i < 10; ++i, t += 1.0)
        tracker.step(t, {meshAt(200, 200, 200), meshAt(1100, 500, 200)}, {}, kW, kH);
    ASSERT_EQ(tracker.faces().size(), 2u);
    const std::uint64_t moving = tracker.faces()[0].id, still = tracker.faces()[1].id;
    double x = 200.0, step = 0.0;
    for (int i = 0; i < 4; ++i, t += 1.0) {
        step += 60.0; // 60, 120, 180, 240 px per result
        x += step;
        tracker.step(t, {meshAt(x, 200, 200), meshAt(1100, 500, 200)}, {}, kW, kH);
        std::uint64_t followed = 0;
        for (const Face& f : tracker.faces())
            if (seenNow(f) && std::abs(f.centre[0] - x) < 1.0 && f.centre[1] < 300.0)
                followed = f.id;
        ASSERT_EQ(followed, moving) << "step " << step;
        ASSERT_GT(tracker.faces()[0].weight, 0.9) << "step " << step;
        ASSERT_EQ(tracker.faces()[1].id, still);
    }
    // And turning back (a sway) the face is matched where it was, its velocity pointing away.
    tracker.step(t, {meshAt(x - 60.0, 200, 200), meshAt(1100, 500, 200)}, {}, kW, kH);
    EXPECT_EQ(tracker.faces()[0].id, moving);
    EXPECT_TRUE(seenNow(tracker.faces()[0]));
}

TEST(Tracker, FacesCoastThenParkAndReviveWithTheirIds) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 60, meshAt(600, 360, 200));
    const std::uint64_t id = tracker.faces()[0].id;
    const double w0 = tracker.faces()[0].weight;
    const double fades[] = {0.925925925925926, 0.7407407407407407, 0.5, 0.25925925925925924, 0.07407407407407407};
    for (const double fade : fades) {
        tracker.step(t, {}, {}, kW, kH);
        t += 1.0 / 30.0;
        ASSERT_EQ(tracker.faces().size(), 1u);
        EXPECT_NEAR(tracker.faces()[0].weight, w0 * fade, 1e-9);
    }
    tracker.step(t, {}, {}, kW, kH); // sixth miss: parked
    const double lostAt = t;
    EXPECT_TRUE(tracker.faces().empty());
    ASSERT_EQ(tracker.lost().size(), 1u);
    EXPECT_EQ(tracker.lost()[0].first.weight, 0.0);

    // 1.1 face widths away, 1.4 s later: the same face again, weight growing from 0.
    tracker.step(lostAt + 1.4, {meshAt(600 + 220, 360, 200)}, {}, kW, kH);
    ASSERT_EQ(tracker.faces().size(), 1u);
    EXPECT_EQ(tracker.faces()[0].id, id);
    EXPECT_EQ(tracker.faces()[0].translationVelocity, (Vec2{0.0, 0.0}));
    EXPECT_TRUE(tracker.lost().empty());
}

TEST(Tracker, ParkedFacesExpireAfterOneAndAHalfSeconds) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 30, meshAt(600, 360, 200));
    const std::uint64_t id = tracker.faces()[0].id;
    for (int i = 0; i < 6; ++i, t += 1.0 / 30.0)
        tracker.step(t, {}, {}, kW, kH);
    const double lostAt = t - 1.0 / 30.0;
    tracker.step(lostAt + 1.6, {meshAt(600, 360, 200)}, {}, kW, kH);
    ASSERT_EQ(tracker.faces().size(), 1u);
    EXPECT_GT(tracker.faces()[0].id, id);
}

TEST(Tracker, FacesWithoutAReferenceAreDroppedNotParked) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 5, meshAt(600, 360, 200, 0.6));
    for (int i = 0; i < 6; ++i, t += 1.0 / 30.0)
        tracker.step(t, {}, {}, kW, kH);
    EXPECT_TRUE(tracker.faces().empty());
    EXPECT_TRUE(tracker.lost().empty());
}

TEST(Tracker, HoldPointsKeepAFaceUnchanged) {
    for (const double reach : {0.79, 0.81}) {
        SCOPED_TRACE(reach);
        Tracker tracker;
        double t = feed(tracker, 1.0, 30, meshAt(600, 360, 200));
        const Face before = tracker.faces()[0];
        const Vec2 hold = {before.centre[0] + reach * before.width, before.centre[1]};
        for (int i = 0; i < 8; ++i, t += 1.0 / 30.0)
            tracker.step(t, {}, {hold}, kW, kH);
        if (reach < 0.8) {
            ASSERT_EQ(tracker.faces().size(), 1u);
            EXPECT_TRUE(tracker.faces()[0].held);
            EXPECT_EQ(tracker.faces()[0].missed, 0);
            EXPECT_EQ(tracker.faces()[0].weight, before.weight);
            EXPECT_EQ(tracker.faces()[0].points, before.points);
        } else {
            EXPECT_TRUE(tracker.faces().empty()); // coasted five steps, then parked
        }
    }
}

TEST(Tracker, TwoMeshesNearOneFaceMakeASecondFace) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 5, meshAt(600, 360, 200));
    tracker.step(t, {meshAt(600, 360, 200), meshAt(610, 360, 200)}, {}, kW, kH);
    ASSERT_EQ(tracker.faces().size(), 2u);
    EXPECT_EQ(tracker.faces()[0].id, 1u);
    EXPECT_EQ(tracker.faces()[1].id, 2u);
    tracker.reset();
    tracker.step(t + 1.0, {meshAt(600, 360, 200)}, {}, kW, kH);
    EXPECT_EQ(tracker.faces()[0].id, 3u); // ids continue after a reset
}

TEST(Tracker, TrustGainedLaterMeasuresNoVelocityAgainstThePoseBeforeIt) {
    Tracker tracker;
    double t = feed(tracker, 1.0, 5, meshAt(600, 360, 200, 0.6)); // untrusted
    t = feed(tracker, t, 1, meshAt(600, 360, 200));               // reference captured
    EXPECT_TRUE(tracker.faces()[0].hasRef);
    EXPECT_EQ(tracker.faces()[0].translationVelocity, (Vec2{0.0, 0.0}));
    feed(tracker, t, 1, meshAt(600, 360, 200));
    EXPECT_NEAR(tracker.faces()[0].translationVelocity[0], 0.0, 1e-6);
}

} // namespace
} // namespace smooth_face
