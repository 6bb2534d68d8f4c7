// The skeleton hold: reset rules, holding through a collapse with a jump (from the last output or
// the last good skeleton), no hold without a jump, giving up after 3 s, gliding back, pruning.

#include "body/body_multi/skel_hold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace body_multi;

namespace {

// 33 points: shoulders `span` apart around (cx, 100), every other point 50 px below the middle.
std::vector<Pt> skel(double cx, double span) {
    std::vector<Pt> p(33, Pt{cx, 150});
    p[11] = {cx - span / 2, 100};
    p[12] = {cx + span / 2, 100};
    return p;
}

double midX(const std::vector<Pt>& p) {
    return (p[11].x + p[12].x) / 2;
}

double spanOf(const std::vector<Pt>& p) {
    return std::hypot(p[11].x - p[12].x, p[11].y - p[12].y);
}

// Updates with a copy of `live` and returns the output and the result.
struct Step {
    std::vector<Pt> out;
    std::optional<double> ratio;
};
Step step(SkelHold& hold, double t, const std::vector<Pt>& live, std::int32_t id = 1) {
    Step s{live, std::nullopt};
    s.ratio = hold.update(id, t, s.out);
    return s;
}

} // namespace

TEST(SkelHold, FirstCallAndLongGapsResetWithoutHolding) {
    SkelHold hold;
    const Step first = step(hold, 0.0, skel(100, 100));
    EXPECT_FALSE(first.ratio);
    EXPECT_DOUBLE_EQ(midX(first.out), 100.0);
    // 0.11 s later a collapse with a jump is not held: the state starts again.
    const Step late = step(hold, 0.11, skel(130, 40));
    EXPECT_FALSE(late.ratio);
    EXPECT_DOUBLE_EQ(midX(late.out), 130.0);
    EXPECT_DOUBLE_EQ(hold.state().at(1).span, 40.0);
    EXPECT_THROW(step(hold, 0.2, std::vector<Pt>(12)), std::invalid_argument);
}

TEST(SkelHold, CollapseWithAJumpHoldsTheLastOutputMovingThreePixelsAFrame) {
    SkelHold hold;
    step(hold, 0.0, skel(100, 100));
    step(hold, 0.04, skel(100, 100));
    const Step held = step(hold, 0.08, skel(120, 50));
    ASSERT_TRUE(held.ratio);
    EXPECT_DOUBLE_EQ(*held.ratio, 0.5);
    EXPECT_DOUBLE_EQ(spanOf(held.out), 100.0);
    EXPECT_DOUBLE_EQ(midX(held.out), 103.0);
    const Step next = step(hold, 0.12, skel(120, 50));
    EXPECT_DOUBLE_EQ(midX(next.out), 106.0);
    EXPECT_DOUBLE_EQ(hold.state().at(1).span, 100.0);
}

TEST(SkelHold, CollapseThatBeganEarlierHoldsTheLastGoodSkeleton) {
    SkelHold hold;
    step(hold, 0.0, skel(100, 100));
    step(hold, 0.04, skel(100, 100));
    // The span collapses with a small move: not held, the live points pass, the span stays.
    const Step passed = step(hold, 0.08, skel(105, 50));
    EXPECT_FALSE(passed.ratio);
    EXPECT_DOUBLE_EQ(midX(passed.out), 105.0);
    EXPECT_DOUBLE_EQ(spanOf(passed.out), 50.0);
    EXPECT_DOUBLE_EQ(hold.state().at(1).span, 100.0);
    // Now the midpoint jumps: the good skeleton (span 100), not the collapsed output, is held.
    const Step held = step(hold, 0.12, skel(125, 50));
    ASSERT_TRUE(held.ratio);
    EXPECT_DOUBLE_EQ(*held.ratio, 0.5);
    EXPECT_DOUBLE_EQ(spanOf(held.out), 100.0);
    EXPECT_DOUBLE_EQ(midX(held.out), 108.0);
}

TEST(SkelHold, HoldEndsAfterThreeSecondsOfCollapse) {
    SkelHold hold;
    step(hold, 0.0, skel(100, 100));
    step(hold, 0.05, skel(100, 100));
    double t = 0.1;
    ASSERT_TRUE(step(hold, t, skel(120, 50)).ratio); // collapse begins at 0.1
    for (t = 0.15; t <= 3.1 + 1e-9; t += 0.05)
        ASSERT_TRUE(step(hold, t, skel(120, 50)).ratio) << t;
    const Step given = step(hold, 3.15, skel(120, 50));
    EXPECT_FALSE(given.ratio);
    EXPECT_DOUBLE_EQ(midX(given.out), 120.0);
    EXPECT_DOUBLE_EQ(spanOf(given.out), 50.0);
}

TEST(SkelHold, RecoveryGlidesBackAtMostSixPercentOfTheSpanPerFrame) {
    SkelHold hold;
    step(hold, 0.0, skel(100, 100));
    step(hold, 0.04, skel(100, 100));
    double t = 0.08;
    for (int i = 0; i < 3; ++i, t += 0.04)
        ASSERT_TRUE(step(hold, t, skel(140, 50)).ratio);
    // Held output at 109; the live body is back at 140 with its full span.
    std::vector<double> mids;
    for (int i = 0; i < 8; ++i, t += 0.04) {
        const Step s = step(hold, t, skel(140, 100));
        EXPECT_FALSE(s.ratio);
        EXPECT_DOUBLE_EQ(spanOf(s.out), 100.0);
        mids.push_back(midX(s.out));
    }
    const std::vector<double> expected = {115, 121, 127, 133, 139, 140, 140, 140};
    ASSERT_EQ(mids.size(), expected.size());
    for (size_t i = 0; i < mids.size(); ++i)
        EXPECT_NEAR(mids[i], expected[i], 1e-9) << i;
    EXPECT_FALSE(hold.state().at(1).gliding);
}

TEST(SkelHold, PruneDropsLongUnseenIdsUnlessKept) {
    SkelHold hold;
    for (std::int32_t id = 0; id < 100; ++id) {
        step(hold, id * 1.0, skel(100, 100), id);
        step(hold, id * 1.0 + 0.05, skel(100, 100), id);
    }
    hold.prune(100.0, 10.0, [](std::int32_t id) { return id == 3; });
    EXPECT_EQ(hold.state().size(), 11u); // ids 90..99 (last seen 90.05 .. 99.05) and the kept 3
    EXPECT_EQ(hold.lastGood().size(), 11u);
    EXPECT_EQ(hold.state().count(3), 1u);
    EXPECT_EQ(hold.state().count(89), 0u);
}
