// How the road chooses between one body and a group: crowd evidence taken once per face result,
// the group weight's ramp and the multi-person mode's entry, hold, exit and restart.
#include "core/render/decisions/body_mode.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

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

FaceMatch match(SteadyTime now = kNow) {
    return FaceMatch{640, 480, 3, now};
}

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
    e.lastCrowd = steadySeconds(kNow);
    EXPECT_TRUE(e.take(faces({kLeft, kBesideLeft}, kNow + 1s), match(kNow + 1s)));
    EXPECT_FALSE(e.take(faces({kLeft, kBesideLeft}, kNow + 2300ms), match(kNow + 2300ms)))
        << "more than 1.2 s after the last crowd";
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
        e.farStreak = 1;
        EXPECT_FALSE(e.take(r, match(c.now))) << c.what;
        EXPECT_EQ(e.examined, nullptr) << c.what;
        EXPECT_EQ(e.people, -1) << c.what;
        EXPECT_EQ(e.farStreak, 1) << c.what;
    }
    CrowdEvidence e;
    EXPECT_FALSE(e.take(nullptr, match()));
    EXPECT_TRUE(matchesFaceInput(*faces({}), match(kNow + 2s))) << "2 s old is still current";
}

TEST(GroupWeight, FirstStepJumpsThenRampsOverThreeTenthsOfASecond) {
    GroupWeight g;
    EXPECT_EQ(g.step(10.0, true), 0.0f);
    EXPECT_NEAR(g.step(10.1, false), 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(g.step(10.2, false), 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(g.step(10.3, false), 1.0f) << "a full swing takes 0.3 s";
    EXPECT_EQ(g.step(10.35, false), 1.0f);
    EXPECT_NEAR(g.step(12.0, true), 0.5f, 1e-6f) << "a long pause moves it by 0.5 at most";
    EXPECT_NEAR(g.step(11.0, true), 0.5f, 1e-6f) << "time going back does not move it";
    EXPECT_NEAR(g.step(12.1, true), 0.5f - 1.0f / 3.0f, 1e-6f);

    GroupWeight group;
    EXPECT_EQ(group.step(5.0, false), 1.0f);
}

TEST(MultiMode, EntersOnASightingHoldsUntilTheSingleTrackerIsSureAndLeavesWhenNoCandidate) {
    MultiMode m;
    EXPECT_EQ(m.decide(true, kNow, 0.2f, 1), MultiChange::None) << "never sighted";
    EXPECT_FALSE(m.on);

    m.lastSighting = kNow;
    EXPECT_EQ(m.decide(true, kNow + 10ms, 0.2f, 1), MultiChange::Entered);
    EXPECT_EQ(m.decide(true, kNow + 1199ms, 1.0f, 1), MultiChange::None) << "a recent sighting keeps it on";
    EXPECT_EQ(m.decide(true, kNow + 1200ms, 0.9f, 1), MultiChange::None) << "the tracker is not yet sure";
    EXPECT_TRUE(m.on);
    EXPECT_EQ(m.decide(true, kNow + 1300ms, 1.0f, 1), MultiChange::Left);
    EXPECT_EQ(m.decide(true, kNow + 1400ms, 0.0f, 1), MultiChange::None) << "off stays off without a sighting";
    EXPECT_FALSE(m.on);

    m.lastSighting = kNow + 2s;
    EXPECT_EQ(m.decide(true, kNow + 2s, 0.0f, 1), MultiChange::Entered);
    EXPECT_EQ(m.decide(true, kNow + 2100ms, 0.0f, 2), MultiChange::Restarted) << "a body reset while on";
    EXPECT_EQ(m.decide(true, kNow + 2200ms, 0.0f, 2), MultiChange::None);
    EXPECT_EQ(m.decide(false, kNow + 2300ms, 0.0f, 2), MultiChange::Left) << "no longer a candidate";
    EXPECT_EQ(m.decide(false, kNow + 2400ms, 0.0f, 2), MultiChange::None);
}
