// The recognition throttle and the switch machine as scenario tables of frames -> decisions.

#include "profiles/recognition_throttle.h"
#include "profiles/switch_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace orvane::anchor;

TEST(Throttle, AtMostThirtyStepsPerWindowAndSpacedOut) {
    Throttle throttle;
    EXPECT_TRUE(throttle.take(0.990));
    // 10 ms after the step before.
    EXPECT_FALSE(throttle.take(1.000)) << "less than 29.3 ms later";

    Throttle window;
    // 30 steps spread evenly from 0 to 0.9 s are about 31 ms apart, just over the 29.3 ms spacing,
    // so each is allowed.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(window.take(i * 0.9 / 29)) << i;
    // 90 ms after the last step, so the spacing would allow it; the full window is what refuses.
    // At 1.0 the step at 0 is older than 0.996 s and makes room.
    EXPECT_FALSE(window.take(0.99)) << "30 steps inside 0.996 s";
    EXPECT_TRUE(window.take(1.0)) << "the step at 0 has aged out";

    Throttle back;
    EXPECT_TRUE(back.take(5.0));
    EXPECT_TRUE(back.take(4.0)) << "a clock that went back starts afresh";
    // The fresh start at 4.0 counts as a step itself, so 10 ms later the spacing applies again.
    EXPECT_FALSE(back.take(4.01));
}

// For an unrecognised face the person and lease passed in are ignored: the result is kNoResult
// with a lease that does not run out.
LiveFrame single(double t, uint32_t track, int32_t person, bool recognised = true, double leaseUntil = 1e18) {
    return LiveFrame{kPresenceSingle,
                     t,
                     track,
                     1,
                     {track},
                     recognised,
                     recognised ? person : kNoResult,
                     recognised ? leaseUntil : 1e18};
}
LiveFrame stale(double t) {
    return LiveFrame{kPresenceStale, t, 0, 1, {}, false, kNoResult, 1e18};
}
LiveFrame noFace(double t) {
    return LiveFrame{kPresenceNone, t, 0, 1, {}, false, kNoResult, 1e18};
}

// Only the default profile and the leave grace are set; the other rules keep their own defaults. A
// grace of 0 means a leave is not held back.
SwitchMachine::Rules rules(int32_t defaultProfile = 10000, double grace = 0.0) {
    SwitchMachine::Rules r;
    r.defaultProfile = defaultProfile;
    r.leaveGrace = grace;
    return r;
}

// Feeds frames made by `at` every 0.1 s from t0 to t1 and returns the first decision with its time.
struct Decision {
    int32_t id = 0;
    double t = -1;
};
// Time is computed from the index rather than added up, so rounding does not pile up, and the 1e-9
// keeps the frame at t1 itself in. With no decision the result is id 0 at time -1.
Decision run(SwitchMachine& m, double t0, double t1, const std::function<LiveFrame(double)>& at,
             const SwitchMachine::Rules& r) {
    for (int i = 0;; ++i) {
        const double t = t0 + 0.1 * i;
        if (t > t1 + 1e-9)
            return {};
        const LiveFrame f = at(t);
        // Only a person id of 1 or more needs a running lease; strangers and frames without a
        // result pass as verified so that their own rules apply.
        const bool verified = f.person < 1 || f.leaseUntil >= t;
        if (const int32_t d = m.live(f, r, verified))
            return {d, t};
    }
}

TEST(SwitchMachine, AVerifiedPersonSwitchesOnTheSecondFrame) {
    SwitchMachine m;
    EXPECT_EQ(m.live(single(0.0, 1, 7), rules(), true), 0);
    EXPECT_EQ(m.live(single(0.1, 1, 7), rules(), true), 7);
    EXPECT_EQ(m.current, 7);
    EXPECT_TRUE(m.bound) << "bound to the main track";
    EXPECT_EQ(m.boundTrack, 1u);

    // Person 9 right after: the switch waits until 1 s after the last one.
    const Decision d = run(
        m, 0.2, 3.0, [](double t) { return single(t, 1, 9); }, rules());
    EXPECT_EQ(d.id, 9);
    EXPECT_NEAR(d.t, 1.1, 1e-9);
}

TEST(SwitchMachine, AManualChoiceHoldsUntilSomeoneElse) {
    SwitchMachine m;
    m.manual(5, 0.0);
    EXPECT_EQ(run(
                  m, 0.0, 3.0, [](double t) { return single(t, 1, 3); }, rules())
                  .id,
              0)
        << "the first person seen becomes the manual person";
    EXPECT_EQ(m.manualPerson, 3);
    const Decision d = run(
        m, 3.1, 6.0, [](double t) { return single(t, 1, 9); }, rules());
    EXPECT_EQ(d.id, 9);
    // The first frame of 9 is at 3.1 and the second decides at 3.2; the last choice was made at
    // 0.0, so no wait is left.
    EXPECT_NEAR(d.t, 3.2, 1e-9);
    EXPECT_FALSE(m.manualHold);
}

TEST(SwitchMachine, StrangersAndUnverifiedPeople) {
    struct Case {
        const char* what;
        bool keepUnknown;
        int32_t defaultProfile;
        bool verified;
        int32_t person;
        int32_t expected;
        double at;
    };
    const Case cases[] = {
        {"stranger, keep unknown", true, 10000, true, kStranger, 0, -1},
        {"stranger, no default", false, 0, true, kStranger, 0, -1},
        {"stranger for 2 s", false, 10000, true, kStranger, 10000, 2.0},
        {"unverified person for 5 s", false, 10000, false, 7, 10000, 5.0},
        {"unverified, keep unknown", true, 10000, false, 7, 0, -1},
    };
    for (const Case& c : cases) {
        SwitchMachine m;
        SwitchMachine::Rules r = rules(c.defaultProfile);
        r.keepUnknown = c.keepUnknown;
        // An expired lease makes run pass verified as false, but only for person 7.
        const double lease = c.verified ? 1e18 : -1e18;
        const Decision d = run(
            m, 0.0, 8.0, [&](double t) { return single(t, 1, c.person, true, lease); }, r);
        EXPECT_EQ(d.id, c.expected) << c.what;
        if (c.expected != 0) {
            EXPECT_NEAR(d.t, c.at, 1e-9) << c.what;
        }
    }
}

TEST(SwitchMachine, NoFaceForTwoSecondsReturnsToTheDefault) {
    SwitchMachine m;
    run(
        m, 0.0, 0.1, [](double t) { return single(t, 0, 7); }, rules(3)); // no main track: not bound
    ASSERT_EQ(m.current, 7);
    const Decision d = run(m, 0.2, 5.0, noFace, rules(3));
    EXPECT_EQ(d.id, 3);
    // The 2 s run from the first frame without a face, at 0.2, not from the last sight of 7 at
    // 0.1, since there is no bound track whose absence could be measured.
    EXPECT_NEAR(d.t, 2.2, 1e-9);
    EXPECT_FALSE(m.bound);
}

// The bound person (track 1) leaves: nobody for 1.5 s, then another face (track 2) is main.
LiveFrame leaving(double t) {
    return t < 1.7 ? noFace(t) : single(t, 2, 0, false);
}

TEST(SwitchMachine, TheBoundPersonLeavingReturnsToTheDefault) {
    struct Case {
        double grace;
        double at;
    };
    // Without grace the leave comes 2 s after the last sight at 0.1, at 2.1. With 1 s of grace it
    // comes at 2.7, 1 s after the other face appears at 1.7, and not at 3.1.
    for (const Case c : {Case{0.0, 2.1}, Case{1.0, 2.7}}) {
        SwitchMachine m;
        SwitchMachine::Rules r = rules(10000, c.grace);
        run(
            m, 0.0, 0.1, [](double t) { return single(t, 1, 7); }, r);
        const Decision d = run(m, 0.2, 5.0, leaving, r);
        EXPECT_EQ(d.id, 10000) << c.grace;
        EXPECT_NEAR(d.t, c.at, 1e-9) << "grace " << c.grace;
        EXPECT_NEAR(m.leaveAway, d.t - 0.1, 1e-6) << c.grace;
    }
}

TEST(SwitchMachine, APersonBackWithinTheGraceIsReported) {
    SwitchMachine m;
    const SwitchMachine::Rules r = rules(10000, 1.0);
    run(
        m, 0.0, 0.1, [](double t) { return single(t, 1, 7); }, r);
    // Stops at 2.3, after the leave fell due at 2.1 but before the grace would run out at 2.7.
    EXPECT_EQ(run(m, 0.2, 2.3, leaving, r).id, 0);
    ASSERT_NE(m.graceSince, -1.0) << "the leave is held back";
    LiveFrame back = single(2.4, 1, 7);
    back.tracks = {1, 2};
    EXPECT_EQ(m.live(back, r, true), 0);
    // The saved time is counted from when the leave was first held back, so 0.3 s here, and
    // graceSince goes back to -1.
    EXPECT_NEAR(m.graceSaved, 2.4 - 2.1, 1e-9);
    EXPECT_EQ(m.graceSavedTrack, 1u);
    EXPECT_EQ(m.graceSince, -1.0);
}

TEST(SwitchMachine, BreaksAndInterruptions) {
    SwitchMachine m;
    m.live(single(1.0, 1, 7), rules(), true);
    EXPECT_FALSE(m.breaks(single(1.1, 1, 7)));
    EXPECT_TRUE(m.breaks(single(0.9, 1, 7))) << "time went back";
    // breaks leaves the last frame time at 1.0, so this gap is 1.6 s and the checks can follow one
    // another.
    EXPECT_TRUE(m.breaks(single(2.6, 1, 7))) << "a gap over 1.5 s";
    EXPECT_TRUE(m.breaks(stale(1.1)));
    m.interrupt();
    // The same frame that did not break above does so now, because of the interruption alone.
    EXPECT_TRUE(m.breaks(single(1.1, 1, 7)));
    EXPECT_EQ(m.candidate, 0) << "the vote is gone";

    // Time running backwards and stale frames never decide anything odd.
    SwitchMachine back;
    for (double t : {5.0, 4.0, 3.0, 4.5, -1.0, -1.0}) {
        back.live(single(t, 1, 7), rules(), true);
        EXPECT_TRUE(back.current == 0 || back.current == 7);
    }
    EXPECT_EQ(back.live(stale(0.0), rules(), true), 0);
}

TEST(SwitchMachine, LockFreezesSwitching) {
    SwitchMachine m;
    m.lock(true, 0.0);
    EXPECT_EQ(run(
                  m, 0.0, 3.0, [](double t) { return single(t, 1, 7); }, rules())
                  .id,
              0);
    // A locked machine still follows who is in front; it just does not decide.
    EXPECT_EQ(m.lastPerson, 7);
    // The lock does not settle the matter for good: once it is lifted, the same person is decided
    // as usual.
    m.lock(false, 3.0);
    EXPECT_EQ(run(
                  m, 3.1, 5.0, [](double t) { return single(t, 1, 7); }, rules())
                  .id,
              7);
}

} // namespace
