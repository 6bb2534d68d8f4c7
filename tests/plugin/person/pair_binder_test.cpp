// The pair binder and glue: binding faces' persons to bodies over time.
#include "person/pair_binder.h"
#include "person/pair_glue.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ov::base;
using namespace ov::line_b;

// Feeds the pair binder and the glue hand-made bodies and faces with chosen times, then checks
// which person each body track is given. Time is an argument of every step, so holds and expiries
// run without waiting. The binder carries its bindings, holds and last-seen times from one step to
// the next, so the order of the steps within a test matters and each scenario starts from a new
// binder. Most expectations go through a lookup by track, because a slot's index follows its place
// in the picture and not its track. The last tests put the glue between a fixed recognizer and
// tracker and check its log line.
BodyObs body(std::int32_t track, float left, float depth = 0, float top = 0.2f) {
    BodyObs b;
    b.track = track;
    b.bbox = {left, top, 0.3f, 0.7f};
    b.depth = depth;
    b.conf = 0.9f;
    return b;
}

// The face is centred on y 0.28 whatever its height, so changing the height for the crowd test
// does not move it out of the upper part of a default body, which spans y 0.2 to 0.9.
PersonObs face(std::int32_t person, float centreX, float height = 0.12f, bool stable = true, float conf = 0.9f) {
    PersonObs p;
    p.track = person;
    p.person = person;
    p.conf = conf;
    p.stable = stable;
    p.face = {centreX - 0.05f, 0.28f - height / 2, 0.1f, height};
    return p;
}

FrameIdentity faces(std::vector<PersonObs> people) {
    return {0, std::move(people)};
}
FrameBody bodies(std::vector<BodyObs> list) {
    return {0, std::move(list)};
}

// Returns -99 for a track without a slot, which keeps that case apart from the -2 of a slot that
// has no person.
std::int32_t personOf(const PairFrame& f, std::int32_t track) {
    for (const PairSlot& s : f.slots)
        if (s.track == track)
            return s.person;
    return -99;
}

TEST(PairBinder, NothingInViewGivesNoSlots) {
    PairBinder binder;
    const PairFrame f = binder.step({}, {}, 1.0);
    EXPECT_TRUE(f.slots.empty());
    EXPECT_FALSE(f.paused);
    EXPECT_EQ(f.time, 1.0);
}

TEST(PairBinder, OnlyTheTwoFrontBodiesGetSlots) {
    PairBinder binder;
    // The list is deliberately out of depth order. A smaller depth is nearer, so tracks 1 and 2
    // win over track 3, which comes first in the list.
    const PairFrame f = binder.step({}, bodies({body(3, 0.6f, 2), body(1, 0.0f, 0), body(2, 0.35f, 1)}), 1.0);
    ASSERT_EQ(f.slots.size(), 2u);
    EXPECT_EQ(f.slots[0].track, 1);
    EXPECT_EQ(f.slots[1].track, 2);
    EXPECT_EQ(binder.tracks().count(3), 0u) << "the third body's track is not created";
    // The anchor is the middle of the box, 0.0 + 0.3 / 2, and lies 12% of the height below its
    // top: 0.2 + 0.084 = 0.284.
    EXPECT_FLOAT_EQ(f.slots[0].anchor.x, 0.15f);
    EXPECT_FLOAT_EQ(f.slots[0].anchor.y, 0.2f + 0.12f * 0.7f);
}

TEST(PairBinder, SlotsAreOrderedLeftToRight) {
    PairBinder binder;
    // Depth chooses the bodies but x orders them: track 1 is in front, yet track 2 starts at 0.1
    // and comes first.
    const PairFrame f = binder.step({}, bodies({body(1, 0.6f, 0), body(2, 0.1f, 1)}), 1.0);
    ASSERT_EQ(f.slots.size(), 2u);
    EXPECT_EQ(f.slots[0].track, 2);
    EXPECT_EQ(f.slots[1].track, 1);
}

TEST(PairBinder, ANewBodyBindsAfterTheBindHold) {
    PairBinder binder;
    const auto b = bodies({body(1, 0.1f)});
    // The face at x 0.25 is the middle of the body, 0.1 + 0.15. This step starts the hold: 0.1 s
    // later is too early, 0.15 s is enough.
    EXPECT_EQ(personOf(binder.step(faces({face(7, 0.25f)}), b, 10.0), 1), -2);
    EXPECT_EQ(personOf(binder.step(faces({face(7, 0.25f)}), b, 10.1), 1), -2);
    const PairFrame bound = binder.step(faces({face(7, 0.25f)}), b, 10.15);
    EXPECT_EQ(personOf(bound, 1), 7);
    EXPECT_NEAR(bound.slots[0].age, 0.0, 1e-9);
    // Age counts from the step that bound the person, 11.0 - 10.15 = 0.85.
    EXPECT_NEAR(binder.step({}, b, 11.0).slots[0].age, 0.85, 1e-9) << "bindings persist without faces";
}

TEST(PairBinder, UnsureOrWeakFacesAreNotProposed) {
    // The first face is confident but not stable, the second stable with a confidence of just 0.5,
    // so each fails on one condition alone.
    for (const PersonObs& f : {face(7, 0.25f, 0.12f, false), face(7, 0.25f, 0.12f, true, 0.5f)}) {
        PairBinder binder;
        const auto b = bodies({body(1, 0.1f)});
        binder.step(faces({f}), b, 10.0);
        // Half a second is well beyond the 0.15 s that binds a good face, so the hold cannot be
        // what keeps the body unbound.
        EXPECT_EQ(personOf(binder.step(faces({f}), b, 10.5), 1), -2);
    }
}

TEST(PairBinder, AFaceOutsideTheUpperBodyIsNotAssigned) {
    const BodyObs b = body(1, 0.1f); // box y 0.2 .. 0.9, height 0.7
    // Both centres lie just outside the accepted band: 0.036 above the box, where 0.034 still
    // passes further down, and 0.351 below its top, a little more than half of the 0.7 height.
    for (const float centreY : {0.2f - 0.036f, 0.2f + 0.351f}) {
        PersonObs f = face(7, 0.25f);
        f.face.y = centreY - f.face.h / 2;
        PairBinder binder;
        // The two outputs run parallel to the list of bodies, one entry for each, and must be
        // sized before the call.
        std::vector<std::int32_t> want(1, -2);
        std::vector<bool> has(1, false);
        const std::vector<const BodyObs*> list{&b};
        binder.assignFaces(faces({f}), list, want, has);
        EXPECT_FALSE(has[0]) << centreY;
    }
    PersonObs inside = face(7, 0.25f);
    inside.face.y = 0.2f - 0.034f - inside.face.h / 2;
    PairBinder binder;
    std::vector<std::int32_t> want(1, -2);
    std::vector<bool> has(1, false);
    const std::vector<const BodyObs*> list{&b};
    binder.assignFaces(faces({inside}), list, want, has);
    EXPECT_TRUE(has[0]);
    EXPECT_EQ(want[0], 7);
}

TEST(PairBinder, ABoundBodySwitchesOnlyAfterTheSwitchHold) {
    PairBinder binder;
    const auto b = bodies({body(1, 0.1f)});
    binder.step(faces({face(7, 0.25f)}), b, 10.0);
    binder.step(faces({face(7, 0.25f)}), b, 10.2);
    // Person 8 is first seen here, so the hold for switching starts at 11.0. It needs 0.5 s,
    // against 0.15 s for a body without a person.
    ASSERT_EQ(personOf(binder.step(faces({face(8, 0.25f)}), b, 11.0), 1), 7);
    EXPECT_EQ(personOf(binder.step(faces({face(8, 0.25f)}), b, 11.4), 1), 7);
    EXPECT_EQ(personOf(binder.step(faces({face(8, 0.25f)}), b, 11.5), 1), 8);
}

TEST(PairBinder, AJumpDropsThePersonButASlowMoveDoesNot) {
    PairBinder binder;
    binder.step(faces({face(7, 0.25f)}), bodies({body(1, 0.1f)}), 10.0);
    binder.step(faces({face(7, 0.25f)}), bodies({body(1, 0.1f)}), 10.2);
    // The box moves 0.3 within a thirtieth of a second, too far for the same person, so the
    // binding goes and its age restarts at 0.
    const PairFrame jumped = binder.step({}, bodies({body(1, 0.4f)}), 10.2 + 1.0 / 30);
    EXPECT_EQ(personOf(jumped, 1), -2);
    EXPECT_NEAR(jumped.slots[0].age, 0.0, 1e-9);

    PairBinder slow;
    slow.step(faces({face(7, 0.25f)}), bodies({body(1, 0.1f)}), 10.0);
    slow.step(faces({face(7, 0.25f)}), bodies({body(1, 0.1f)}), 10.2);
    float left = 0.1f;
    double t = 10.2;
    for (int i = 0; i < 30; ++i) {
        // Thirty moves of 0.01 cover the same 0.3 as the jump above, but spread over a second, so
        // the person stays.
        left += 0.01f;
        t += 1.0 / 30;
        ASSERT_EQ(personOf(slow.step({}, bodies({body(1, left)}), t), 1), 7) << i;
    }
}

TEST(PairBinder, ACrowdPausesAfterASecondAndResumesASecondAfterItLeaves) {
    PairBinder binder;
    const auto b = bodies({body(1, 0.0f), body(2, 0.5f, 1)});
    binder.step(faces({face(7, 0.15f), face(8, 0.65f)}), b, 10.0);
    ASSERT_EQ(personOf(binder.step(faces({face(7, 0.15f), face(8, 0.65f)}), b, 10.2), 1), 7);
    // The third face is 0.05 high and counts; at 0.03, further down, it does not.
    const auto crowd = faces({face(7, 0.15f), face(8, 0.65f), face(9, 0.9f, 0.05f)});
    EXPECT_FALSE(binder.step(crowd, b, 11.0).paused);
    // The crowd was first seen at 11.0, so the pause comes one second later. Slots then report -2.
    const PairFrame paused = binder.step(crowd, b, 12.0);
    EXPECT_TRUE(paused.paused);
    EXPECT_EQ(personOf(paused, 1), -2);
    // A tiny third face does not count towards the crowd.
    const auto small = faces({face(7, 0.15f), face(8, 0.65f), face(9, 0.9f, 0.03f)});
    EXPECT_TRUE(binder.step(small, b, 12.5).paused);
    EXPECT_TRUE(binder.step(small, b, 13.4).paused);
    // The crowd has been gone since 12.5. Person 7 is back in the very step that ends the pause.
    const PairFrame resumed = binder.step(small, b, 13.5);
    EXPECT_FALSE(resumed.paused);
    EXPECT_EQ(personOf(resumed, 1), 7);
}

TEST(PairBinder, OverlapFreezesBindingsAndACrossingMakesThemSuspect) {
    PairBinder binder;
    double t = 10.0;
    // A on the left bound to 7, B on the right bound to 8.
    for (; t < 10.3; t += 0.1)
        binder.step(faces({face(7, 0.15f), face(8, 0.75f)}), bodies({body(1, 0.0f, 0), body(2, 0.6f, 1)}), t);
    PairFrame f = binder.step({}, bodies({body(1, 0.0f, 0), body(2, 0.6f, 1)}), t);
    ASSERT_EQ(personOf(f, 1), 7);
    ASSERT_EQ(personOf(f, 2), 8);
    // They walk towards each other and overlap.
    t += 0.1;
    // The boxes now span x 0.1 to 0.4 and 0.2 to 0.5. The face of 8 sits in the middle of body 1,
    // which is bound to 7, and the held slot must not follow it.
    f = binder.step(faces({face(8, 0.25f)}), bodies({body(1, 0.1f, 0), body(2, 0.2f, 1)}), t);
    EXPECT_TRUE(f.crossing);
    EXPECT_TRUE(f.slots[0].held);
    // Still overlapping and now past each other: the swapped reading fits better.
    t += 0.1;
    // Each track moved 0.15 since the last step, while exchanging the two would need moves of just
    // 0.05.
    f = binder.step({}, bodies({body(1, 0.25f, 0), body(2, 0.05f, 1)}), t);
    EXPECT_TRUE(f.slots[0].suspect);
    EXPECT_EQ(personOf(f, 1), -2);
    EXPECT_EQ(personOf(f, 2), -2);
    // Apart again: held for 0.4 s, then within grace a face confirms or rebinds quickly.
    t += 0.1;
    // Track 2 is now on the left, so slot 0 is its slot from here on. The crossing ends at once,
    // the hold does not.
    f = binder.step({}, bodies({body(1, 0.7f, 0), body(2, 0.0f, 1)}), t);
    EXPECT_FALSE(f.crossing);
    EXPECT_TRUE(f.slots[0].held);
    t += 0.4;
    f = binder.step(faces({face(7, 0.15f), face(8, 0.85f)}), bodies({body(1, 0.7f, 0), body(2, 0.0f, 1)}), t);
    EXPECT_TRUE(f.slots[0].inGrace);
    t += 0.15;
    // The faces have agreed for 0.15 s, so each track takes the person the other one had before
    // the crossing.
    f = binder.step(faces({face(7, 0.15f), face(8, 0.85f)}), bodies({body(1, 0.7f, 0), body(2, 0.0f, 1)}), t);
    EXPECT_EQ(personOf(f, 1), 8);
    EXPECT_EQ(personOf(f, 2), 7);
    EXPECT_FALSE(f.slots[0].suspect);
}

TEST(PairBinder, TheFrontBodyGivesWayWhenBothClaimAPersonAtOnce) {
    PairBinder binder;
    const auto b = bodies({body(1, 0.0f, 0), body(2, 0.5f, 1)});
    // Two faces of the same person, one in each body.
    binder.step(faces({face(7, 0.15f), face(7, 0.65f)}), b, 10.0);
    // Both holds end in this same step and a person may sit in one slot, so the body behind, track
    // 2, gets person 7.
    const PairFrame f = binder.step(faces({face(7, 0.15f), face(7, 0.65f)}), b, 10.15);
    EXPECT_EQ(personOf(f, 1), -2);
    EXPECT_EQ(personOf(f, 2), 7);
}

TEST(PairBinder, TheTrackersOwnPersonBindsAFacelessBody) {
    PairBinder binder;
    BodyObs a = body(1, 0.0f, 0), b = body(2, 0.5f, 1);
    a.person = 4;
    b.person = 4;
    // One step suffices: a person supplied by the tracker needs neither a face nor a hold.
    const PairFrame f = binder.step({}, bodies({a, b}), 1.0);
    EXPECT_EQ(personOf(f, 1), 4);
    EXPECT_EQ(personOf(f, 2), -2) << "already held by another selected body";
}

// A track unseen for three seconds, or for three of the body worker's gaps between answers where
// it answers more slowly, is forgotten with its person; one back in time keeps its person.
TEST(PairBinder, UnseenTracksExpire) {
    struct Case {
        double answerGap, kept, forgotten;
    };
    // Three gaps of 1/30 s are just 0.1 s, so the three seconds apply; three gaps of 1.5 s make
    // 4.5 s.
    for (const Case& c : {Case{0.0, 2.99, 3.01}, Case{1.0 / 30, 2.99, 3.01}, Case{1.5, 4.49, 4.51}}) {
        SCOPED_TRACE(c.answerGap);
        PairBinder binder;
        FrameBody first = bodies({body(1, 0.0f)}), second = bodies({body(2, 0.5f)});
        first.answerGap = second.answerGap = c.answerGap;
        const FrameIdentity named = faces({face(3, 0.15f)});
        binder.step(named, first, 1.0);
        binder.step(named, first, 1.2);
        ASSERT_EQ(binder.tracks().at(1).person, 3);
        binder.step({}, second, 1.2 + c.kept);
        EXPECT_EQ(binder.tracks().count(1), 1u);
        // Seeing track 1 again renews its last-seen time, so the next absence counts from 1.2 +
        // kept.
        EXPECT_EQ(personOf(binder.step({}, first, 1.2 + c.kept), 1), 3) << "back in time, still bound";
        binder.step({}, second, 1.2 + c.kept + c.forgotten);
        EXPECT_EQ(binder.tracks().count(1), 0u);
    }
}

// A recognizer and tracker that report fixed records.
struct FixedRecognizer : IPersonRecognizer {
    FrameIdentity id;
    void submit(const FrameView& v) override { id.timeNs = v.timeNs; }
    FrameIdentity latest() const override { return id; }
};
struct FixedTracker : IBodyTracker {
    FrameBody body;
    // Points at a variable of the test, which can still be read after the tracker has moved into
    // the glue. It must be set before the glue is built, because setMaxPeople writes through it
    // unchecked.
    std::int32_t* max = nullptr;
    void submit(const FrameView&) override {}
    FrameBody latest() const override { return body; }
    void setMaxPeople(std::int32_t n) override { *max = n; }
};

TEST(PairGlue, TicksBindAndLogAtMostOncePerSecond) {
    auto recognizer = std::make_unique<FixedRecognizer>();
    recognizer->id = faces({face(7, 0.25f)});
    auto tracker = std::make_unique<FixedTracker>();
    std::int32_t max = 0;
    tracker->max = &max;
    tracker->body = bodies({body(3, 0.1f)});
    PairGlue glue(std::move(recognizer), std::move(tracker));
    // The glue asks for one body more than the two that can get slots, and does so while it is
    // being built.
    EXPECT_EQ(max, 3);
    glue.tick(10.0, 10'000'000'000);
    EXPECT_EQ(glue.takeSecondLine(10.5), "");
    glue.tick(10.2, 10'200'000'000);
    EXPECT_EQ(glue.tick(10.9, 10'900'000'000).slots.at(0).person, 7);
    // The first tick was still unbound and the other two had person 7, hence a share of 2 / 3 =
    // 0.67.
    EXPECT_EQ(glue.takeSecondLine(11.0),
              "[orvane pair_b_id] frames=3 paused=0 crossing=0 faces=1 "
              "slot0=person:7,share:0.67,track:3,frozen:0,verify:0,suspect:0,n:3 slot1=none");
    EXPECT_EQ(glue.takeSecondLine(11.5), "") << "nothing accumulated";
    glue.tick(11.6, 0);
    EXPECT_EQ(glue.takeSecondLine(11.9), "");
    EXPECT_EQ(glue.takeSecondLine(12.0), "") << "the same binding: held back";
    glue.tick(70.9, 0);
    // The last line came out at 11.0, so at 71.0 the unchanged binding is due again.
    EXPECT_NE(glue.takeSecondLine(71.0), "") << "repeated once a minute";
}

TEST(PairGlue, MissingComponentsReportNothing) {
    PairGlue glue(nullptr, nullptr);
    EXPECT_TRUE(glue.tick(1.0, 1).slots.empty());
}

} // namespace
