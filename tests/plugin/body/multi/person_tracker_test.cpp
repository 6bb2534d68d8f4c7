// The per-person tracker adapter: parameters as named fields and back, widths only from a mask of
// the frame's size, confidences faded at the frame edges, and the errors of short records.

#include "body/body_multi/person_tracker.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace body_multi;

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

// The skeleton's order is kept, because the tests address single landmarks by index, such as 0 for
// the nose.
std::vector<Pt> points(const body_test::Pose& pose) {
    std::vector<Pt> out;
    for (const body_shape::V2& p : body_test::skeleton(pose))
        out.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    return out;
}

// A mask covering the body's area generously.
std::vector<float> bodyMask() {
    std::vector<float> mask(static_cast<size_t>(kW * kH), 0.0f);
    for (int y = 250; y < 700; ++y)
        for (int x = 540; x < 740; ++x)
            mask[static_cast<size_t>(y * kW + x)] = 1.0f;
    return mask;
}

// Feeds one still pose at 30 frames per second from time 0. After 20 frames the last update is at
// 19 / 30 s, so parameters asked for at 20 / 30 s are one frame later.
void feed(PluginTracker& tracker, int frames, const std::vector<float>& mask) {
    const body_test::Pose pose;
    const std::vector<double> vis(33, 0.95);
    for (int i = 0; i < frames; ++i)
        tracker.update(i / 30.0, points(pose), vis, mask, {NAN, NAN});
}

} // namespace

// Two trackers get identical input; one is read through the named fields and back, the other
// directly. The comparisons are exact, so a conversion that rounds a value on the way would fail.
TEST(PluginTracker, NamedFieldsRoundTripToTheTrackersParameters) {
    const std::vector<float> mask = bodyMask();
    PluginTracker ours(kW, kH);
    PluginTracker twin(kW, kH);
    feed(ours, 20, mask);
    feed(twin, 20, mask);
    const double t = 20 / 30.0;
    const std::optional<Params> named = ours.params(t, true);
    ASSERT_TRUE(named);
    // The inner tracker takes a clock time, so the seconds become whole nanoseconds with the rest
    // cut off: 20 / 30 s gives 666666666 ns.
    const body_shape::Params direct = twin.tracker().params(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(static_cast<std::int64_t>(t * 1e9))), true);
    const body_shape::Params back = toPlugin(*named);
    EXPECT_TRUE(back.active);
    EXPECT_EQ(back.fade, direct.fade);
    EXPECT_EQ(back.neck, direct.neck);
    EXPECT_EQ(back.down, direct.down);
    EXPECT_EQ(back.across, direct.across);
    EXPECT_EQ(back.shoulderL, direct.shoulderL);
    EXPECT_EQ(back.shoulderR, direct.shoulderR);
    EXPECT_EQ(back.headAnchor, direct.headAnchor);
    EXPECT_EQ(back.headCenter, direct.headCenter);
    EXPECT_EQ(back.headDown, direct.headDown);
    EXPECT_EQ(back.elbowL, direct.elbowL);
    EXPECT_EQ(back.wristR, direct.wristR);
    for (const auto& [a, b] :
         {std::pair{back.scale, direct.scale}, std::pair{back.torso, direct.torso},
          std::pair{back.frontal, direct.frontal}, std::pair{back.hipVis, direct.hipVis},
          std::pair{back.headA, direct.headA}, std::pair{back.headB, direct.headB},
          std::pair{back.headGate, direct.headGate}, std::pair{back.shoulderGate, direct.shoulderGate}})
        EXPECT_EQ(a, b);
    // A width can be NaN, and NaN does not equal itself, so a pair of NaNs has to be accepted as a
    // match explicitly.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(back.widths[i] == direct.widths[i] || (std::isnan(back.widths[i]) && std::isnan(direct.widths[i])));
    EXPECT_EQ(back.armGates, direct.armGates);
    EXPECT_EQ(back.wallGates, direct.wallGates);
    // Not carried: defaults.
    EXPECT_EQ(back.hipHand, (std::array<float, 4>{}));
    EXPECT_EQ(back.wristVis, (std::array<float, 2>{}));
    EXPECT_FALSE(back.lineE);
    EXPECT_EQ(named->fields.at("wall").kind, 'L');
    EXPECT_EQ(named->fields.at("arm").values.size(), 8u);
}

TEST(PluginTracker, WidthsOnlyFromAMaskOfTheFramesSize) {
    PluginTracker measured(kW, kH);
    feed(measured, 3, bodyMask());
    EXPECT_TRUE(measured.tracker().widthsInit);
    PluginTracker unmeasured(kW, kH);
    // One value short of the frame, 921599, and filled with ones, so it is the length that keeps
    // the widths from being measured.
    feed(unmeasured, 3, std::vector<float>(static_cast<size_t>(kW * kH - 1), 1.0f));
    EXPECT_FALSE(unmeasured.tracker().widthsInit);
}

// pendingVis takes the place of the confidences given to the next update, is scaled by each
// landmark's edge factor and is emptied afterwards, so it has to be set again for every update
// that should use it.
TEST(PluginTracker, PendingConfidencesFadeAtTheEdgesForOneUpdate) {
    // The fade band reaches 2 % of the width to both sides of the left edge, 25.6 px: the factor
    // is 0 at x = -25.6, 0.5 on the edge and 1 at 25.6.
    const double l = 0.02 * kW;
    struct Case {
        Pt p;
        double factor;
    };
    for (const Case c : {Case{{-l, 300}, 0.0}, Case{{0, 300}, 0.5}, Case{{l, 300}, 1.0}, Case{{640, kH + l}, 0.0},
                         Case{{640, 360}, 1.0}})
        EXPECT_NEAR(landmarkEdgeFactor(c.p, kW, kH), c.factor, 1e-12) << c.p.x << "," << c.p.y;
    // The nose 2 % outside the frame, a wrist on its edge.
    std::vector<Pt> pts = points(body_test::Pose{});
    pts[0] = {-l, 300};
    pts[15] = {0, 400};
    const std::vector<double> given(33, 0.95);
    PluginTracker faded(kW, kH);
    // 0.9 differs from the given 0.95, so the result tells which list was used: the nose gets 0.9
    // * 0 = 0, the wrist 0.9 * 0.5 = 0.45, landmark 11 inside the frame 0.9 * 1 = 0.9.
    faded.pendingVis.assign(33, 0.9);
    faded.update(0.0, pts, given, {}, {NAN, NAN});
    EXPECT_TRUE(faded.pendingVis.empty());
    EXPECT_FLOAT_EQ(faded.tracker().stableVis[0], 0.0f);
    EXPECT_FLOAT_EQ(faded.tracker().stableVis[15], 0.45f);
    EXPECT_FLOAT_EQ(faded.tracker().stableVis[11], 0.9f);
    // Without pending confidences (or with a wrong count) the given ones pass unchanged.
    PluginTracker plain(kW, kH);
    // 32 entries do not match the 33 landmarks, so the list is emptied unused. The given 0.95 then
    // stands even for the nose outside the frame, since given confidences are not faded.
    plain.pendingVis.assign(32, 0.9);
    plain.update(0.0, pts, given, {}, {NAN, NAN});
    EXPECT_TRUE(plain.pendingVis.empty());
    EXPECT_FLOAT_EQ(plain.tracker().stableVis[0], 0.95f);
}

TEST(PluginTracker, InactiveTrackerAndShortRecords) {
    PluginTracker idle(kW, kH);
    EXPECT_FALSE(idle.params(1.0, true).has_value());

    PluginTracker tracker(kW, kH);
    feed(tracker, 20, bodyMask());
    const std::optional<Params> named = tracker.params(20 / 30.0, true);
    ASSERT_TRUE(named);
    EXPECT_NO_THROW(toPlugin(*named));
    Params noGate = *named;
    noGate.fields.erase("shoulder_gate");
    EXPECT_THROW(toPlugin(noGate), std::out_of_range);
    Params shortArm = *named;
    shortArm.fields["arm"].values.pop_back();
    EXPECT_THROW(toPlugin(shortArm), std::out_of_range);
    Params empty = *named;
    // num reads a field's first value, and a field without values throws the same exception as an
    // absent one.
    empty.fields["s"].values.clear();
    EXPECT_THROW(empty.num("s"), std::out_of_range);
    EXPECT_THROW(empty.num("missing"), std::out_of_range);
    EXPECT_DOUBLE_EQ(named->num("s"), named->fields.at("s").values[0]);
    EXPECT_THROW(tracker.update(1.0, std::vector<Pt>(32), std::vector<double>(33), {}, {NAN, NAN}),
                 std::invalid_argument);
}
