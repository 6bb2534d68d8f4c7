// The held bust frame: gates, amplitude steps, the female level, jumps and the hand guard, on
// synthetic skeletons at 30 frames per second.
#include "body/body_shape_math.h"
#include "body/body_tracker.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace body_shape {
namespace {

using body_test::at;
using body_test::observe;
using body_test::Pose;

constexpr double kFrame = 1.0 / 30;

// Drives a tracker over `frames` frames of one pose; returns the last parameters.
struct Drive {
    Tracker tr;
    double t = 1;
    Params last;

    Params step(const Pose& pose, std::int32_t gender = 0) {
        tr.update(observe(pose, t, gender));
        last = tr.params(at(t), true);
        t += kFrame;
        return last;
    }
    void steps(const Pose& pose, int frames, std::int32_t gender = 0) {
        for (int i = 0; i < frames; ++i)
            step(pose, gender);
    }
};

TEST(Bust, FacingBodyFadesInWithinThePixelBudget) {
    Drive run;
    run.tr.genderFree = true;
    Pose pose;
    float previous = 0;
    float largestStep = 0;
    for (int i = 0; i < 60; ++i) {
        run.step(pose);
        largestStep = std::max(largestStep, run.tr.bustAmp - previous);
        previous = run.tr.bustAmp;
    }
    // Frame size unknown: pix 0.5 per frame, budget 0.5 / (0.141 x 100) per frame (below 1/12).
    EXPECT_LE(largestStep, 0.5f / 14.1f + 1e-5f);
    EXPECT_GT(largestStep, 0.5f / 14.1f - 1e-3f);
    EXPECT_NEAR(run.tr.bustGates[0], 1, 1e-3);
    EXPECT_NEAR(run.tr.bustGates[1], 1, 1e-3);
    EXPECT_FLOAT_EQ(run.tr.female, 1);
    run.steps(pose, 30);
    EXPECT_NEAR(run.tr.bustAmp, 1, 1e-3);

    Amounts a;
    a.bust = 1;
    const Packed v = pack(run.last, a, 1280, 720);
    EXPECT_NEAR(v[kBodyBust2][3], 0.45f * run.tr.bustAmp, 1e-5);
    EXPECT_FLOAT_EQ(v[kBodyAmount2][1], 1);
}

TEST(Bust, MaleBodyLosesTheFemaleLevelInAboutHalfASecond) {
    Drive run;
    run.steps(Pose{}, 30, 1);
    ASSERT_FLOAT_EQ(run.tr.female, 1);
    run.steps(Pose{}, 16, 2); // 2 x dt per frame: 15 frames and rounding
    EXPECT_FLOAT_EQ(run.tr.female, 0);
    Amounts a;
    a.bust = 1;
    const Packed v = pack(run.last, a, 1280, 720);
    EXPECT_FLOAT_EQ(v[kBodyBust2][3], 0);
    EXPECT_FLOAT_EQ(v[kBodyAmount2][1], 0);
    // Under re-verification half the level.
    run.steps(Pose{}, 30, 3);
    EXPECT_FLOAT_EQ(run.tr.female, 0.5f);
}

TEST(Bust, ForearmAcrossTheChestClosesThatSide) {
    Drive run;
    Pose pose;
    pose.arms = body_test::Arms::CrossChest;
    run.steps(pose, 20);
    EXPECT_LE(run.tr.diagArm[1], 0.1f);
    EXPECT_FLOAT_EQ(run.tr.diagArm[0], 1);
}

TEST(Bust, EdgeGateClosesNearTheFrameEdges) {
    struct Case {
        const char* name;
        V2 neck;
        float gate; // of the + ellipse
    };
    const Case cases[] = {
        {"well inside", {640, 300}, 1},
        {"centre 0.084 s past the right edge", {1280 - 23.5f + 8.4f, 300}, 0},
        {"centre at the right edge", {1280 - 23.5f, 300}, -1},
        {"centre on the bottom edge", {640, 720 - 48}, -1},
        {"above the frame", {640, -60}, 0},
    };
    for (const Case& c : cases) {
        Drive run;
        run.tr.frameW = 1280;
        run.tr.frameH = 720;
        Pose pose;
        pose.neck = c.neck;
        run.step(pose);
        if (c.gate >= 0)
            EXPECT_NEAR(run.tr.diagEdge[0], c.gate, 1e-4) << c.name;
        else
            EXPECT_NEAR(run.tr.diagEdge[0], ramp(-8.4f, 16.8f, 0), 1e-4) << c.name;
    }
}

TEST(Bust, WalkingAwayReanchorsAfterFadingOut) {
    Drive run;
    run.tr.genderFree = true;
    Pose pose;
    run.steps(pose, 60);
    ASSERT_GT(run.tr.bustAmp, 0.9f);
    const V2 oldAnchor = run.tr.heldPoint;
    pose.neck.x += 80; // 0.8 scales in one frame: the smoothed neck moves past 0.35 at once
    run.step(pose);
    EXPECT_TRUE(run.tr.bustPending);
    EXPECT_EQ(run.tr.heldPoint, oldAnchor);
    int frames = 0;
    while (run.tr.bustPending && frames < 60) {
        run.step(pose);
        ++frames;
    }
    EXPECT_FALSE(run.tr.bustPending);
    EXPECT_GE(frames, 5); // faded out at its normal rate first
    EXPECT_NEAR(run.tr.heldPoint.x, 720, 2);
    run.steps(pose, 60);
    EXPECT_GT(run.tr.bustAmp, 0.9f);
}

TEST(Bust, HeldFrameIgnoresSmallJitter) {
    Drive run;
    Pose pose;
    run.steps(pose, 30);
    const V2 anchor = run.tr.heldPoint;
    for (int i = 0; i < 30; ++i) {
        Pose jitter = pose;
        jitter.neck.x += (i % 2) ? 0.6f : -0.6f;
        run.step(jitter);
    }
    EXPECT_NEAR(run.tr.heldPoint.x, anchor.x, 0.05f);
}

TEST(Bust, HandGuardOffMeansNoGuardSteps) {
    Drive run;
    run.tr.guardOn = false;
    run.tr.tune.steps = 2;
    run.steps(Pose{}, 5);
    EXPECT_EQ(run.last.guardSteps, 0);
    EXPECT_FALSE(run.tr.guardInit);
}

TEST(Bust, DefaultGuardPassesCurrentForearmsAndSmoothsTips) {
    Drive run;
    run.tr.guardOn = true;
    Pose pose;
    run.steps(pose, 10);
    pose.arms = body_test::Arms::OnHips;
    run.step(pose);
    const Params& p = run.last;
    EXPECT_EQ(p.guardSteps, 2);
    EXPECT_EQ(p.bustArmL[0], p.elbowL);
    EXPECT_EQ(p.bustArmL[1], p.wristL);
    EXPECT_EQ(p.bustArmR[1], p.wristR);
    // The tip offset moved only part of the way to its new direction.
    const V2 target = p.wristL + 2.5f * (mid(run.tr.points[17], run.tr.points[19]) - run.tr.points[15]);
    EXPECT_GT(length(p.bustTips[0] - target), 1.0f);
    EXPECT_FLOAT_EQ(p.bandFloor, 0.15f);
    EXPECT_FLOAT_EQ(p.bandCoef, 0.8f);
    // One step when the tuning asks for fewer than two.
    run.tr.tune.steps = 1;
    run.step(pose);
    EXPECT_EQ(run.last.guardSteps, 1);
}

} // namespace
} // namespace body_shape
