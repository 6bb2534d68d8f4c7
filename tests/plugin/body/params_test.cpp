// The single-person shaping parameters: fades, crowd gate, head ellipse, hands beside the hips and
// the slimming rule's fade limits.
#include "body/body_tracker.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace body_shape {
namespace {

using body_test::at;
using body_test::observe;
using body_test::Pose;

TEST(Params, InactiveUntilABodyIsFollowed) {
    Tracker tr;
    const Params p = tr.params(at(5), true);
    EXPECT_FALSE(p.active);
    EXPECT_FLOAT_EQ(p.scale, 1);
    EXPECT_FLOAT_EQ(p.torso, 1.3f);
    EXPECT_TRUE(std::isnan(p.walls[0]));
    EXPECT_EQ(p.bustDown, (V2{0, 1}));
}

TEST(Params, FirstCallFadesInOneThirdAtMost) {
    Tracker tr;
    tr.update(observe(Pose{}, 10));
    const Params p = tr.params(at(10), true);
    ASSERT_TRUE(p.active);
    const float third = 1.0f / 3;
    EXPECT_NEAR(p.fade, third * third * (3 - 2 * third), 1e-6);
    // A call 5 s later advances the fade by 0.1 s worth only.
    tr.update(observe(Pose{}, 10.2));
    tr.params(at(15), true);
    EXPECT_NEAR(tr.fadeLevel, 2.0f / 3, 1e-6);
}

TEST(Params, FadesOutOverAThirdOfASecondOnceUnseen) {
    Tracker tr;
    double t = 1;
    for (int i = 0; i < 15; ++i, t += 1.0 / 30) {
        tr.update(observe(Pose{}, t));
        tr.params(at(t), true);
    }
    ASSERT_FLOAT_EQ(tr.fadeLevel, 1);
    Params p;
    for (int i = 0; i < 8; ++i, t += 1.0 / 30)
        p = tr.params(at(t), false);
    EXPECT_TRUE(p.active);
    for (int i = 0; i < 2; ++i, t += 1.0 / 30)
        p = tr.params(at(t), false);
    EXPECT_FALSE(p.active);
    EXPECT_FLOAT_EQ(tr.fadeLevel, 0);
}

TEST(Params, CrowdGateClosesForRecentCrowdsAndReopens) {
    struct Case {
        double ago;
        bool falls;
    };
    for (const Case c : {Case{1.0, true}, Case{1.3, false}}) {
        Tracker tr;
        tr.crowdGate = 0.5f;
        tr.crowdClock = 9.95;
        tr.crowdTime = 10 - c.ago;
        tr.params(at(10), true);
        EXPECT_NEAR(tr.crowdGate, c.falls ? 0.5f - 0.05f / 0.3f : 0.5f + 0.05f / 0.3f, 1e-5) << c.ago;
    }
    // The owner's longer hold, for face results that come far apart, keeps it closing.
    Tracker tr;
    tr.crowdGate = 0.5f;
    tr.crowdClock = 9.95;
    tr.crowdTime = 8.0;
    tr.crowdHold = 2.5;
    tr.params(at(10), true);
    EXPECT_NEAR(tr.crowdGate, 0.5f - 0.05f / 0.3f, 1e-5);
}

TEST(Params, HeadAxisFollowsTheFaceUnlessItIsDegenerate) {
    Tracker tr;
    Observation o = observe(Pose{}, 1);
    // Tilt the face: mouth shifted to the side of the eyes.
    o.points[9].x += 20;
    o.points[10].x += 20;
    tr.update(o);
    Params p = tr.params(at(1), true);
    EXPECT_GT(p.headDown.x, 0.2f);

    // Eyes and mouth on top of each other: the head axis is the body's down.
    Tracker flat;
    o = observe(Pose{}, 1);
    for (std::size_t i : {9u, 10u})
        o.points[i] = mid(o.points[2], o.points[5]);
    flat.update(o);
    p = flat.params(at(1), true);
    EXPECT_EQ(p.headDown, p.down);

    // A face pointing sideways (more than about 78 degrees off down): down again.
    Tracker side;
    o = observe(Pose{}, 1);
    o.points[9] = o.points[2] + V2{40, 1};
    o.points[10] = o.points[5] + V2{40, 1};
    side.update(o);
    p = side.params(at(1), true);
    EXPECT_EQ(p.headDown, p.down);
}

TEST(HandGuardTarget, TwoHandsOnOneSideBlendByWeight) {
    Params p;
    p.neck = {0, 0};
    p.down = {0, 1};
    p.across = {1, 0};
    p.scale = 100;
    p.torso = 1.4f;
    p.widths = {0.6f, 0.55f, 0.5f, 0.55f, 0.6f, 0.55f, 0.5f, 0.55f};
    // Both forearms end at the + side of the hips.
    p.elbowL = {70, 100};
    p.wristL = {70, 140};
    p.elbowR = {80, 110};
    p.wristR = {85, 150};
    p.wristVis = {0.6f, 0.3f};
    const auto t = handGuardTarget(p);
    const float rowL = 1.4f + 0.35f * 0.4f, rowR = 1.5f + 0.35f * 0.4f;
    EXPECT_NEAR(t[0], (rowL * 0.6f + rowR * 0.3f) / 0.9f, 1e-5);
    EXPECT_NEAR(t[1], 0.6f, 1e-5);
    EXPECT_FLOAT_EQ(t[2], 0);
    EXPECT_FLOAT_EQ(t[3], 0);
    // Spans: left 0.57..0.83, right 0.72..1.0 (u of the wrist and of 0.7 past it, ± 0.13).
    EXPECT_NEAR(t[4], 0.57f, 1e-5);
    EXPECT_NEAR(t[5], 0.83f + 0.5f * (1.015f - 0.83f), 1e-4);
}

TEST(Params, SlimmingRuleLimitsHowFastATurnFadesTheBody) {
    Tracker tr;
    tr.setLineESlim(true);
    tr.spanTau = 1e-6f; // frontal follows at once
    Pose pose;
    pose.turn = 0.7f;
    double t = 1;
    Params p;
    for (int i = 0; i < 20; ++i, t += 1.0 / 30) {
        tr.update(observe(pose, t));
        p = tr.params(at(t), true);
    }
    const float before = p.fade;
    ASSERT_GT(before, 0.9f);
    pose.turn = 0.1f;
    tr.update(observe(pose, t));
    p = tr.params(at(t), true);
    EXPECT_NEAR(p.fade, before - 0.25f, 1e-5);
    EXPECT_FLOAT_EQ(p.frontal, 1);
    // Frontal 0.3 or more keeps at least 0.4 of the other factors.
    Tracker steady;
    steady.setLineESlim(true);
    steady.spanTau = 1e-6f;
    pose.turn = 0.27f; // span 27 px, scale 86.8 px: frontal 0.31
    t = 1;
    for (int i = 0; i < 30; ++i, t += 1.0 / 30) {
        steady.update(observe(pose, t));
        p = steady.params(at(t), true);
    }
    EXPECT_GE(p.fade, 0.4f * 0.999f);
}

} // namespace
} // namespace body_shape
