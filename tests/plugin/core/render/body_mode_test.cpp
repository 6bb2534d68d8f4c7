// How the road chooses between one body and a group: crowd evidence taken once per face result,
// the group weight's ramp and the multi-person mode's entry, hold, exit and restart.
#include "core/render/decisions/body_mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// A fixed base time: captures and decisions are offsets from it, so no outcome depends on the
// machine's clock or speed.
const SteadyTime kNow = SteadyTime(100s);

// A 640 x 480 face result captured at `time` with these detector boxes.
std::shared_ptr<const FaceResult> faces(std::vector<Box4> boxes, SteadyTime time = kNow) {
    auto r = std::make_shared<FaceResult>();
    r->width = 640;
    r->height = 480;
    r->generation = 3;
    r->time = time;
    r->boxes = std::move(boxes);
    return r;
}

// Size and generation must agree with what faces() writes, or take() refuses the result. Only the
// time varies, and now minus the capture time is the delay a result is charged with.
FaceMatch match(SteadyTime now = kNow) {
    return FaceMatch{640, 480, 3, now};
}

// The first values differ by 400 in a 640 wide picture, which counts as far apart; kBesideLeft
// differs from kLeft by only 50.
const Box4 kLeft{50, 100, 80, 80};
const Box4 kRight{450, 100, 80, 80};
const Box4 kBesideLeft{100, 110, 70, 70}; // a second face close to kLeft: counted, but not far apart

} // namespace

TEST(CrowdEvidence, TwoFarApartResultsInARowConfirmACrowd) {
    CrowdEvidence e;
    EXPECT_FALSE(e.take(faces({kLeft, kRight}), match()));
    EXPECT_EQ(e.people, 2);
    EXPECT_EQ(e.farStreak, 1);
    const auto second = faces({kLeft, kRight}, kNow + 30ms);
    EXPECT_TRUE(e.take(second, match(kNow + 40ms)));
    // The crowd is dated by the result's capture, not by the moment it is taken 10 ms later.
    EXPECT_DOUBLE_EQ(e.lastCrowd, steadySeconds(kNow + 30ms));
    // The same result again is not evidence a second time.
    EXPECT_FALSE(e.take(second, match(kNow + 50ms)));
    EXPECT_EQ(e.farStreak, 2);
    // One person breaks the streak.
    EXPECT_FALSE(e.take(faces({kLeft}, kNow + 60ms), match(kNow + 70ms)));
    EXPECT_EQ(e.people, 1);
    EXPECT_EQ(e.farStreak, 0);
}

TEST(CrowdEvidence, NearbyPeopleOnlyExtendACrowdConfirmedShortlyBefore) {
    CrowdEvidence e;
    EXPECT_FALSE(e.take(faces({kLeft, kBesideLeft}), match()));
    EXPECT_EQ(e.people, 2);
    EXPECT_EQ(e.farStreak, 0);
    // Set by hand because a nearby pair never builds a far streak, so only a crowd already on
    // record can make the next call true.
    e.lastCrowd = steadySeconds(kNow);
    EXPECT_TRUE(e.take(faces({kLeft, kBesideLeft}, kNow + 1s), match(kNow + 1s)));
    EXPECT_FALSE(e.take(faces({kLeft, kBesideLeft}, kNow + 2300ms), match(kNow + 2300ms)))
        << "more than 1.2 s after the last crowd";
}

TEST(CrowdEvidence, ACrowdHoldsFromOneSlowFaceResultToTheNext) {
    // A busy face worker: results 1.6 s apart, each taken 1.1 s after its capture.
    CrowdEvidence e;
    EXPECT_DOUBLE_EQ(e.hold(), 1.2) << "before any result";
    SteadyTime capture = kNow;
    // The first far pair only starts the streak, so its answer is not checked.
    e.take(faces({kLeft, kRight}, capture), match(capture + 1100ms));
    capture += 1600ms;
    EXPECT_TRUE(e.take(faces({kLeft, kRight}, capture), match(capture + 1100ms)));
    // The longest gap and the longest delay are added and a quarter is put on top: 1.25 * 2.7 =
    // 3.375 s.
    EXPECT_NEAR(e.hold(), 1.25 * (1.6 + 1.1), 1e-9);
    // Nearby people only, each result 1.6 s after the last crowd: still the same crowd at this pace.
    for (int i = 0; i < 3; ++i) {
        capture += 1600ms;
        // Each extension has to move lastCrowd forward: the third result lies 4.8 s after the last
        // far pair, beyond the 3.375 s hold, but only 1.6 s after the result before it.
        EXPECT_TRUE(e.take(faces({kLeft, kBesideLeft}, capture), match(capture + 1100ms))) << i;
    }

    // At a fast pace the same 1.6 s is a gap in the crowd.
    CrowdEvidence fast;
    SteadyTime t = kNow;
    for (int i = 0; i < 3; ++i, t += 100ms)
        fast.take(faces({kLeft, kRight}, t), match(t + 30ms));
    EXPECT_DOUBLE_EQ(fast.hold(), 1.2);
    // The loop has already moved t 100 ms past the last result, so this makes the gap 1.6 s.
    t += 1500ms;
    // A result is judged by the hold from before it. If its own gap counted first, the hold would
    // be 1.25 * (1.6 + 0.03), about 2.04 s, and the crowd would go on.
    EXPECT_FALSE(fast.take(faces({kLeft, kBesideLeft}, t), match(t + 30ms)));
}

TEST(FaceResultPace, HoldsAQuarterMoreThanTheLongestGapAndDelayOfTheLastEight) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> results; // capture seconds, delay seconds
        double hold;
    };
    // The longest gap and the longest delay may come from different results: in the 60 s case the
    // first gives the delay, cut to 5, and the second the gap of 0.1, together 6.375 s.
    const std::vector<Case> cases = {
        {"no result", {}, 1.2},
        {"one result, no gap yet", {{10, 0.5}}, 1.2},
        {"fast results", {{10, 0.05}, {10.1, 0.05}, {10.2, 0.05}}, 1.2},
        {"slow results", {{10, 0.9}, {11.5, 0.9}}, 1.25 * (1.5 + 0.9)},
        {"a delay that is not a number counts as 0", {{10, 0.1}, {11.5, std::nan("")}}, 1.25 * (1.5 + 0.1)},
        {"a delay counts up to 5 s", {{10, 60}, {10.1, 0}}, 1.25 * (0.1 + 5)},
        {"a slow stretch is forgotten after eight fast results",
         {{10, 2},
          {13, 2},
          {13.1, 0},
          {13.2, 0},
          {13.3, 0},
          {13.4, 0},
          {13.5, 0},
          {13.6, 0},
          {13.7, 0},
          {13.8, 0},
          {13.9, 0}},
         1.2},
    };
    for (const Case& c : cases) {
        FaceResultPace pace;
        for (const auto& [capture, delay] : c.results)
            pace.take(capture, delay);
        // The argument is the lower limit: one result with a 0.5 s delay gives only 0.625 s, so
        // 1.2 comes back.
        EXPECT_NEAR(pace.hold(1.2), c.hold, 1e-9) << c.what;
    }
}

TEST(CrowdEvidence, ResultsOfAnotherInputAreNotTaken) {
    struct Case {
        const char* what;
        std::function<void(FaceResult&)> change;
        SteadyTime now;
    };
    const std::vector<Case> cases = {
        {"another width", [](FaceResult& r) { r.width = 320; }, kNow},
        {"another height", [](FaceResult& r) { r.height = 240; }, kNow},
        {"another generation", [](FaceResult& r) { r.generation = 2; }, kNow},
        {"captured after now", [](FaceResult&) {}, kNow - 1ms},
        {"older than 2 s", [](FaceResult&) {}, kNow + 2001ms},
    };
    for (const Case& c : cases) {
        auto r = std::make_shared<FaceResult>(*faces({kLeft, kRight}));
        c.change(*r);
        CrowdEvidence e;
        // With one far result already counted, this far pair would confirm a crowd if it were
        // taken. A refused result must leave the streak as it was, neither raised nor cleared.
        e.farStreak = 1;
        EXPECT_FALSE(e.take(r, match(c.now))) << c.what;
        EXPECT_EQ(e.examined, nullptr) << c.what;
        EXPECT_EQ(e.people, -1) << c.what;
        EXPECT_EQ(e.farStreak, 1) << c.what;
    }
    CrowdEvidence e;
    EXPECT_FALSE(e.take(nullptr, match()));
    // The age limit is inclusive: 2000 ms still matches, while 2001 ms is refused above.
    EXPECT_TRUE(matchesFaceInput(*faces({}), match(kNow + 2s))) << "2 s old is still current";
}

TEST(GroupWeight, FirstStepJumpsThenRampsOverThreeTenthsOfASecond) {
    GroupWeight g;
    // True steers the weight towards 0 and false towards 1. The first step has no earlier time to
    // measure from, so it lands on its target at once.
    EXPECT_EQ(g.step(10.0, true), 0.0f);
    EXPECT_NEAR(g.step(10.1, false), 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(g.step(10.2, false), 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(g.step(10.3, false), 1.0f) << "a full swing takes 0.3 s";
    EXPECT_EQ(g.step(10.35, false), 1.0f);
    EXPECT_NEAR(g.step(12.0, true), 0.5f, 1e-6f) << "a long pause moves it by 0.5 at most";
    EXPECT_NEAR(g.step(11.0, true), 0.5f, 1e-6f) << "time going back does not move it";
    // Measured from 12.0, not from the 11.0 that went back: 0.1 s of 0.3 s is a third. From 11.0
    // the step would reach the 0.5 cap and the weight would be 0.
    EXPECT_NEAR(g.step(12.1, true), 0.5f - 1.0f / 3.0f, 1e-6f);

    GroupWeight group;
    EXPECT_EQ(group.step(5.0, false), 1.0f);
}

TEST(MultiMode, EntersOnASightingHoldsUntilTheSingleTrackerIsSureAndLeavesWhenNoCandidate) {
    MultiMode m;
    EXPECT_EQ(m.decide(true, kNow, 0.2f, 1, 1.2), MultiChange::None) << "never sighted";
    EXPECT_FALSE(m.on);

    m.lastSighting = kNow;
    EXPECT_EQ(m.decide(true, kNow + 10ms, 0.2f, 1, 1.2), MultiChange::Entered);
    // The hold runs from the sighting, not from the entry 10 ms later, so even a full 1.0 cannot
    // end the mode yet.
    EXPECT_EQ(m.decide(true, kNow + 1199ms, 1.0f, 1, 1.2), MultiChange::None) << "a recent sighting keeps it on";
    EXPECT_EQ(m.decide(true, kNow + 1200ms, 0.9f, 1, 1.2), MultiChange::None) << "the tracker is not yet sure";
    EXPECT_TRUE(m.on);
    // Leaving as a candidate needs both: the hold has run out and the third argument has reached
    // 1.
    EXPECT_EQ(m.decide(true, kNow + 1300ms, 1.0f, 1, 1.2), MultiChange::Left);
    EXPECT_EQ(m.decide(true, kNow + 1400ms, 0.0f, 1, 1.2), MultiChange::None) << "off stays off without a sighting";
    EXPECT_FALSE(m.on);

    m.lastSighting = kNow + 2s;
    EXPECT_EQ(m.decide(true, kNow + 2s, 0.0f, 1, 1.2), MultiChange::Entered);
    // The fourth argument went from 1 to 2. The change is reported once and the new value
    // remembered, so the next call with 2 gives None.
    EXPECT_EQ(m.decide(true, kNow + 2100ms, 0.0f, 2, 1.2), MultiChange::Restarted) << "a body reset while on";
    EXPECT_EQ(m.decide(true, kNow + 2200ms, 0.0f, 2, 1.2), MultiChange::None);
    // This exit waits for nothing: the sighting is only 300 ms old and the tracker value is 0.
    EXPECT_EQ(m.decide(false, kNow + 2300ms, 0.0f, 2, 1.2), MultiChange::Left) << "no longer a candidate";
    EXPECT_EQ(m.decide(false, kNow + 2400ms, 0.0f, 2, 1.2), MultiChange::None);

    // Face results far apart: a sighting holds for the evidence's longer hold.
    MultiMode slow;
    slow.lastSighting = kNow;
    // The value stays at 1.0 throughout, so only the hold keeps the mode on, and it ends at
    // exactly 3000 ms.
    EXPECT_EQ(slow.decide(true, kNow, 1.0f, 1, 3.0), MultiChange::Entered);
    EXPECT_EQ(slow.decide(true, kNow + 2900ms, 1.0f, 1, 3.0), MultiChange::None);
    EXPECT_TRUE(slow.on);
    EXPECT_EQ(slow.decide(true, kNow + 3000ms, 1.0f, 1, 3.0), MultiChange::Left);
}
