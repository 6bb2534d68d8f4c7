// Following a body frame after frame does not touch the heap once warm (the tracker runs on OBS's
// render thread), and its short point histories keep the newest entries.
#include "body/body_tracker.h"
#include "body/point_history.h"
#include "body_test_support.h"
#include "failing_allocation.h"

#include <gtest/gtest.h>

namespace body_shape {
namespace {

using body_test::observe;
using body_test::Pose;

TEST(TrackerAllocation, AWarmTrackerFollowsAMovingBodyWithoutAllocating) {
    for (const bool lineE : {false, true}) {
        Tracker tr;
        tr.lineE = lineE;
        Pose pose;
        // A body swaying a little, observed at 30 per second.
        const auto observation = [&](int frame) {
            pose.neck.x = 640.0f + 2.0f * static_cast<float>(frame % 20);
            return observe(pose, 5.0 + frame / 30.0);
        };
        for (int frame = 0; frame < 30; ++frame)
            tr.update(observation(frame));
        for (int frame = 30; frame < 330; ++frame) {
            const Observation o = observation(frame);
            const orvane::test::FailingAllocation failing(1);
            tr.update(o);
            ASSERT_FALSE(failing.fired()) << "lineE " << lineE << ", frame " << frame;
        }
        EXPECT_TRUE(tr.tracking);
    }
}

TEST(TrackerAllocation, APointHistoryKeepsTheNewestEntriesOldestFirst) {
    PointHistory<int, 4> h;
    EXPECT_TRUE(h.empty());
    for (int v = 1; v <= 6; ++v)
        h.push_back(v);
    ASSERT_EQ(h.size(), 4u) << "a full history drops its oldest entry";
    EXPECT_EQ(h.front(), 3);
    EXPECT_EQ(h[1], 4);
    EXPECT_EQ(h.back(), 6);
    h.pop_front();
    h.push_back(7);
    EXPECT_EQ(h.front(), 4);
    EXPECT_EQ(h.back(), 7);
    h.clear();
    EXPECT_TRUE(h.empty());
    h.push_back(9);
    EXPECT_EQ(h.front(), 9);
    EXPECT_EQ(h.back(), 9);
}

} // namespace
} // namespace body_shape
