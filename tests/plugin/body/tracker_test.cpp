// The single-person tracker's intake: first observations, track losses, dead bands, widths and
// walls, on a synthetic skeleton.
#include "body/body_tracker.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace body_shape {
namespace {

using body_test::observe;
using body_test::Pose;

TEST(Tracker, FirstObservationIsTakenAsItIs) {
    Tracker tr;
    Pose pose;
    Observation o = observe(pose, 10.0);
    o.widths = {0.5f, 0.52f, kUnmeasured, 0.5f, 0.6f, 0.55f, 0.5f, 0.45f};
    tr.update(o);
    EXPECT_TRUE(tr.tracking);
    for (std::size_t k = 0; k < kTracked.size(); ++k) {
        EXPECT_NEAR(tr.stable[k].x, o.points[static_cast<std::size_t>(kTracked[k])].x, 1e-3);
        EXPECT_NEAR(tr.stable[k].y, o.points[static_cast<std::size_t>(kTracked[k])].y, 1e-3);
    }
    EXPECT_EQ(tr.vis, o.visibility);
    EXPECT_FLOAT_EQ(tr.widths[0], 0.5f);
    EXPECT_FLOAT_EQ(tr.widths[2], 0.48f); // unmeasured keeps the default
    EXPECT_FLOAT_EQ(tr.widths[7], 0.45f);
    EXPECT_FLOAT_EQ(tr.activity, 0);
    EXPECT_FLOAT_EQ(tr.scale, 100);
}

struct Continuity {
    const char* name;
    double dt;
    float scaleFactor;
    float shiftScales;
    bool lost;
};

TEST(Tracker, ContinuityLimitsAreInclusive) {
    const Continuity cases[] = {
        {"next frame", 1.0 / 30, 1, 0, false},           {"0.36 s later", 0.36, 1, 0, true},
        {"scale x0.625", 1.0 / 30, 0.625f, 0, false},    {"scale x0.62", 1.0 / 30, 0.62f, 0, true},
        {"scale x1.6", 1.0 / 30, 1.6f, 0, false},        {"scale x1.61", 1.0 / 30, 1.61f, 0, true},
        {"jump of one scale", 1.0 / 30, 1, 1.0f, false}, {"jump of 1.01 scales", 1.0 / 30, 1, 1.01f, true},
    };
    for (const Continuity& c : cases) {
        Tracker tr;
        Pose pose;
        pose.neck = {600, 400}; // exact in scale units
        tr.update(observe(pose, 1.0));
        pose.scale *= c.scaleFactor;
        pose.neck.x += c.shiftScales * 100;
        tr.update(observe(pose, 1.0 + c.dt));
        EXPECT_EQ(tr.lost, c.lost ? 1u : 0u) << c.name;
    }
}

// A worker answers for the newest capture it was handed: on a renderer that draws three frames a
// second beside busy face stages its answers come a frame or two apart. A gap is long only for that
// pace; a body is followed anew when its answers stopped seeing it, or the worker fell silent for
// longer than kSilentLoss (a stall of the renderer or the worker is not the body going away).
struct PaceCase {
    const char* name;
    std::vector<double> gaps; // seconds from the answer before
    std::vector<bool> seen;   // the answer saw the body (the first one always does)
    std::uint32_t lost;
};

TEST(Tracker, AGapIsLongOnlyAgainstTheWorkersOwnPace) {
    const double third = 1.0 / 3;
    const PaceCase cases[] = {
        {"a frame or two behind at three frames a second",
         {third, 2 * third, third, 2 * third, third, 2 * third, 2 * third, third},
         {true, true, true, true, true, true, true, true},
         0},
        {"one answer at that pace did not see the body", {third, third, third, third}, {true, true, false, true}, 0},
        {"five answers at that pace did not see the body",
         {third, third, third, third, third, third, third, third},
         {true, true, false, false, false, false, false, true},
         1},
        {"the renderer stalled for three seconds", {third, 2 * third, third, 3.0}, {true, true, true, true}, 0},
        {"the worker fell silent for six seconds", {third, 2 * third, third, 6.0}, {true, true, true, true}, 1},
        {"thirty answers a second, then none for 0.36 s",
         {1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 0.36},
         {true, true, true, true, true},
         0},
        {"thirty answers a second, then one that missed the body and none for 0.36 s",
         {1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 0.33},
         {true, true, true, true, false, true},
         1},
    };
    for (const PaceCase& c : cases) {
        Tracker tr;
        tr.setLineESlim(true);
        tr.paced = true;
        Pose pose;
        double t = 1.0;
        tr.update(observe(pose, t));
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            t += c.gaps[i];
            if (c.seen[i])
                tr.update(observe(pose, t));
            else
                tr.missed(observe(pose, t));
        }
        EXPECT_EQ(tr.lost, c.lost) << c.name;
        EXPECT_TRUE(tr.tracking) << c.name;
    }
}

TEST(Tracker, LossRestartsTheFadeUnlessTheSlimmingRuleKeepsIt) {
    for (bool lineE : {false, true}) {
        Tracker tr;
        tr.setLineESlim(lineE);
        Pose pose;
        double t = 1;
        for (int i = 0; i < 20; ++i, t += 1.0 / 30) {
            tr.update(observe(pose, t));
            tr.params(body_test::at(t), true);
        }
        ASSERT_FLOAT_EQ(tr.fadeLevel, 1);
        tr.update(observe(pose, t + 0.36));
        EXPECT_EQ(tr.lost, 1u);
        EXPECT_NEAR(tr.fadeLevel, lineE ? 0.82f : 0.0f, 1e-6) << lineE;
    }
}

// A body that lands where its motion does not carry it (the picture jumped, a cut) is followed from
// its new place at once, and the jump is no speed; a body that moves, however fast, or jitters is
// smoothed as before.
TEST(Tracker, AJumpTheMotionDoesNotExplainIsFollowedAtOnce) {
    struct Case {
        const char* what;
        float step;   // scales the neck moves across at every frame before the last
        float jitter; // scales the neck swings either way at every frame before the last
        float last;   // scales the neck moves across in the last frame
        bool jumps;
    };
    const Case cases[] = {
        {"still, then a jump of 0.7 scales", 0, 0, 0.7f, true},
        {"still, then a jump of 0.55 scales back", 0, 0, -0.55f, true},
        {"drifting, then a jump along the drift", 0.01f, 0, 0.7f, true},
        {"moving fast and on", 0.3f, 0, 0.3f, false},
        {"jittering", 0, 0.02f, 0.02f, false},
        {"still, a step of 0.4 scales", 0, 0, 0.4f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool multi : {false, true}) {
            Tracker tr;
            tr.noDeadband = multi;
            tr.euro.beta = multi ? 0.8f : 2.0f;
            Pose pose;
            double t = 1;
            for (int i = 0; i < 30; ++i, t += 1.0 / 30) {
                pose.neck.x += 100 * c.step + (i % 2 ? 100 : -100) * c.jitter;
                tr.update(observe(pose, t));
                tr.params(body_test::at(t), true);
            }
            const float fade = tr.fadeLevel, speed = tr.speed;
            const auto widths = tr.widths;
            pose.neck.x += 100 * c.last;
            const Observation o = observe(pose, t);
            EXPECT_EQ(tr.jumpsTo(o.points, t), c.jumps);
            tr.update(o);
            EXPECT_EQ(tr.jumps, c.jumps ? 1u : 0u);
            EXPECT_EQ(tr.lost, 0u);
            EXPECT_EQ(tr.fadeLevel, fade) << "the fade carries on";
            EXPECT_EQ(tr.widths, widths) << "the widths (in scales) carry on";
            if (!c.jumps)
                continue;
            EXPECT_EQ(tr.speed, speed) << "the jump is no speed";
            EXPECT_FLOAT_EQ(tr.motion, 0);
            for (std::size_t k = 0; k < kTracked.size(); ++k) {
                EXPECT_NEAR(tr.stable[k].x, o.points[static_cast<std::size_t>(kTracked[k])].x, 1e-3) << k;
                EXPECT_NEAR(tr.stable[k].y, o.points[static_cast<std::size_t>(kTracked[k])].y, 1e-3) << k;
            }
            // The next observation of the body standing at its new place leaves it there.
            tr.update(observe(pose, t + 1.0 / 30));
            EXPECT_NEAR(tr.stable[0].x, o.points[0].x, 1e-3);
            EXPECT_EQ(tr.jumps, 1u);
        }
    }
}

TEST(Tracker, DeadBandHoldsAStillBodyAndVanishesWhenItMoves) {
    Tracker tr;
    Pose pose;
    double t = 1;
    for (int i = 0; i < 30; ++i, t += 1.0 / 30)
        tr.update(observe(pose, t));
    const V2 held = tr.stable[0];
    // A jitter of 0.8 % of the scale leaves the stable point where it is.
    Pose jitter = pose;
    jitter.neck.x += 0.8f;
    for (int i = 0; i < 10; ++i, t += 1.0 / 30)
        tr.update(observe(i % 2 ? pose : jitter, t));
    EXPECT_LT(tr.motion, 0.15f);
    EXPECT_NEAR(tr.stable[0].x, held.x, 0.25f);

    // With the dead band switched off the stable points are the filter's output.
    Tracker free;
    free.noDeadband = true;
    t = 1;
    for (int i = 0; i < 10; ++i, t += 1.0 / 30) {
        Pose p = pose;
        p.neck.x += static_cast<float>(i);
        free.update(observe(p, t));
    }
    EXPECT_EQ(free.stable[0], free.euro.x[0] * free.scale);
}

TEST(Tracker, WidthCapThenSmoothing) {
    Tracker tr;
    Observation o = observe(Pose{}, 1.0);
    o.widths = {0.30f, 0.70f, kUnmeasured, kUnmeasured, 0.5f, 0.5f, 0.5f, 0.5f};
    tr.update(o);
    EXPECT_FLOAT_EQ(tr.widths[0], 0.30f);
    EXPECT_NEAR(tr.widths[1], 0.42f, 1e-6);
    EXPECT_FLOAT_EQ(tr.widths[2], 0.48f);

    // With a fixed step the same fraction moves at every update; within 0.025 nothing moves.
    Tracker fixed;
    fixed.widthStep = 0.05f;
    o.widths = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    fixed.update(o);
    Observation wider = observe(Pose{}, 1.2);
    wider.widths = {0.6f, 0.52f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    fixed.update(wider);
    EXPECT_NEAR(fixed.widths[0], 0.5f + (1 - std::exp(-0.05f / 0.5f)) * 0.075f, 1e-6);
    EXPECT_FLOAT_EQ(fixed.widths[1], 0.5f);

    // NaN and infinite widths keep the state.
    Observation broken = observe(Pose{}, 1.25);
    broken.widths.fill(kUnmeasured);
    broken.widths[3] = INFINITY;
    const auto before = fixed.widths;
    fixed.update(broken);
    EXPECT_EQ(fixed.widths, before);
}

TEST(Tracker, WallsNearTheBodyAreDiscardedOnlyUnderTheSlimmingRule) {
    for (bool lineE : {false, true}) {
        Tracker tr;
        tr.setLineESlim(lineE);
        Observation o = observe(Pose{}, 1.0);
        o.walls = {640 - 130, kUnmeasured}; // 1.3 scales left of the neck
        // Border bars just as near are the picture's own edges: kept under either rule.
        o.borders = {640 - 130, 640 + 130, 40, 680};
        tr.update(o);
        EXPECT_EQ(std::isfinite(tr.walls[0]), !lineE) << lineE;
        EXPECT_TRUE(std::isnan(tr.walls[1]));
        EXPECT_EQ(tr.borders, o.borders) << lineE;
        EXPECT_EQ(tr.params(body_test::at(1.0), true).borders, o.borders) << lineE;
    }
    // Accepted walls approach by 0.3 of the step less a dead zone; NaN keeps them.
    Tracker tr;
    Observation o = observe(Pose{}, 1.0);
    o.walls = {300, 1000};
    tr.update(o);
    o = observe(Pose{}, 1.033);
    o.walls = {320, kUnmeasured};
    tr.update(o);
    EXPECT_NEAR(tr.walls[0], 300 + 0.3f * 20 - 0.02f * 100, 1e-4);
    EXPECT_FLOAT_EQ(tr.walls[1], 1000);
    EXPECT_DOUBLE_EQ(tr.wallTime[1], 1.0);
}

TEST(Tracker, BrokenObservationsLeaveTheBodyAlone) {
    Tracker tr;
    tr.update(observe(Pose{}, 1.0));
    const Points before = tr.points;
    Observation o = observe(Pose{}, 1.03);
    o.points[11].x = NAN;
    tr.update(o);
    EXPECT_EQ(tr.points, before);
    EXPECT_DOUBLE_EQ(tr.lastTime, 1.0);
}

TEST(Tracker, ResetForgetsTheBodyButKeepsCountsAndOwnerInputs) {
    Tracker tr;
    tr.frameW = 1280;
    tr.genderFree = true;
    tr.update(observe(Pose{}, 1.0, 1));
    tr.update(observe(Pose{}, 1.5, 1));
    EXPECT_EQ(tr.lost, 1u);
    EXPECT_EQ(tr.genderCode, 1);
    tr.resetTrack();
    EXPECT_FALSE(tr.tracking);
    EXPECT_EQ(tr.genderCode, 0);
    EXPECT_EQ(tr.lost, 1u);
    EXPECT_FLOAT_EQ(tr.frameW, 1280);
    EXPECT_TRUE(tr.genderFree);
    EXPECT_FLOAT_EQ(tr.widths[0], 0.62f);
    EXPECT_TRUE(std::isnan(tr.walls[0]));
}

} // namespace
} // namespace body_shape
