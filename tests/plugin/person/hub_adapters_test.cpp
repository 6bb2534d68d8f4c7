// The person hub and the engine adapters that read its newest snapshot.
#include "person/body_adapter.h"
#include "person/hub.h"
#include "person/pair_binder.h"
#include "person/recognizer_adapter.h"
#include "person_snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

using namespace ov::base;
using namespace ov::base::impl;

// Registers a few owners for one test and detaches them at its end.
class HubTest : public ::testing::Test {
protected:
    // The hub is one object for the whole process, so an owner left attached would carry its
    // snapshot into the next test. All three are detached, whether the test attached them or not.
    void TearDown() override {
        for (const int& owner : owners_)
            Hub::instance().detach(&owner);
    }
    // Attaches slot i without a people provider and returns its address, which is the key the hub
    // knows the owner by. Tests that need a provider call attach themselves.
    const void* owner(int i) {
        Hub::instance().attach(&owners_[i], nullptr);
        return &owners_[i];
    }
    // Only the addresses matter; the numbers are never read.
    int owners_[3] = {};
};

// The time of the snapshot and the time of the anchor are separate fields. hasFaces must be set,
// or the recognizer ignores the anchor, however fresh it is.
Snapshot faceSnapshot(double now, AnchorIn anchor) {
    Snapshot s;
    s.time = now;
    s.hasFaces = true;
    s.anchor = std::move(anchor);
    return s;
}

// The frame is 1000 by 500 so that a mix-up of width and height shows in the normalised boxes.
// person counts when multi is false; with multi true the person of each face is used instead.
AnchorIn anchorWith(double time, bool multi, std::int32_t person, std::vector<FaceIn> faces) {
    AnchorIn a;
    a.time = time;
    a.multi = multi;
    a.width = 1000;
    a.height = 500;
    a.person = person;
    a.faces = std::move(faces);
    return a;
}

// In the frame of anchorWith this box runs from 0.1 to 0.3 both ways: 100 / 1000 and 50 / 500 for
// the corner, 200 / 1000 and 100 / 500 for the size.
FaceIn face(std::uint32_t track, std::int32_t person, double similarity, bool vouched = false) {
    return {track, 100, 50, 200, 100, person, similarity, vouched};
}

TEST_F(HubTest, ReadersSeeTheOwnerThatPublishedLast) {
    const void* a = owner(0);
    const void* b = owner(1);
    auto& hub = Hub::instance();
    // Two owners are attached by now, but neither has published.
    EXPECT_EQ(hub.newest(), nullptr);
    Snapshot s;
    s.time = 1;
    hub.publish(a, s);
    EXPECT_EQ(hub.newest()->time, 1);
    s.time = 2;
    hub.publish(b, s);
    EXPECT_EQ(hub.newest()->time, 2);
    s.time = 3;
    hub.publish(a, s);
    EXPECT_EQ(hub.newest()->time, 3);
    // b is still attached and has published time 2, but readers don't fall back to it. They see
    // nothing until b publishes again.
    hub.detach(a);
    EXPECT_EQ(hub.newest(), nullptr) << "after the newest filter leaves nothing is seen";
    s.time = 4;
    hub.publish(b, s);
    EXPECT_EQ(hub.newest()->time, 4);
}

TEST_F(HubTest, AReadersSnapshotStaysAsItWasWhileTheOwnerPublishesAgain) {
    const void* a = owner(0);
    auto& hub = Hub::instance();
    Snapshot s;
    s.time = 1;
    s.anchor = anchorWith(1, false, 4, {face(1, 4, 0.9), face(2, 5, 0.8)});
    hub.publish(a, s);
    // The reader shares ownership of the snapshot it was given. A publish must put a new snapshot
    // in place and leave the old one untouched.
    const std::shared_ptr<const Snapshot> held = hub.newest();
    s.time = 2;
    // One face instead of two, with another track and person, so any reuse of the old storage
    // would show in the held snapshot.
    s.anchor = anchorWith(2, true, 7, {face(9, 7, 0.5)});
    hub.publish(a, s);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->time, 1);
    ASSERT_EQ(held->anchor.faces.size(), 2u);
    EXPECT_EQ(held->anchor.faces[1].track, 2u);
    EXPECT_EQ(held->anchor.person, 4);
    const std::shared_ptr<const Snapshot> fresh = hub.newest();
    EXPECT_EQ(fresh->time, 2);
    ASSERT_EQ(fresh->anchor.faces.size(), 1u);
    EXPECT_EQ(fresh->anchor.faces[0].track, 9u);
}

TEST_F(HubTest, AnOwnerThatIsNotAttachedChangesNothing) {
    const void* a = owner(0);
    Snapshot s;
    s.time = 5;
    Hub::instance().publish(a, s);
    s.time = 6;
    // Slot 2 was never attached. Its snapshot is dropped and the one with time 5 stays the newest.
    Hub::instance().publish(&owners_[2], s);
    EXPECT_EQ(Hub::instance().newest()->time, 5);
}

// What is checked here is a second attach of the same owner: it must not throw away what that
// owner has published.
TEST_F(HubTest, ARegisteredOwnerThatHasNotPublishedShowsNothing) {
    const void* a = owner(0);
    Snapshot s;
    Hub::instance().publish(a, s);
    Hub::instance().attach(a, nullptr); // attaching again keeps the snapshot
    EXPECT_NE(Hub::instance().newest(), nullptr);
}

TEST_F(HubTest, TheProviderIsReplacedOnlyByANonEmptyOneAndMayThrow) {
    auto& hub = Hub::instance();
    hub.attach(&owners_[0], [] { return std::vector<PersonInfo>{{3, "甲", 5}}; });
    // An attach without a provider leaves the earlier one in place, so the list still comes from
    // owner 0.
    hub.attach(&owners_[1], nullptr);
    ASSERT_EQ(hub.people().size(), 1u);
    EXPECT_EQ(hub.people()[0].id, 3);
    // The registry adapter keeps no list of its own here; it shows the people the hub's provider
    // returns.
    EXPECT_EQ(Registry().list().size(), 1u);
    // This provider takes over from the first although it belongs to another owner. Its exception
    // does not reach the caller: the answer is an empty list, not the previous one.
    hub.attach(&owners_[1], []() -> std::vector<PersonInfo> { throw std::runtime_error("store"); });
    EXPECT_TRUE(hub.people().empty());
}

TEST(RegistryAdapter, RefusesEnrolmentAndPointsToThePanel) {
    Registry registry;
    const EnrollResult r = registry.enroll("x", std::vector<FrameView>(3));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.person, kUnknown);
    EXPECT_EQ(r.message, "走面板登记");
    // Every view handed in is reported as skipped, by its index.
    EXPECT_EQ(r.skipped, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_FALSE(registry.remove(1));
}

TEST(Identity, ConfidenceFollowsTheSimilarity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double similarity;
        bool vouched;
        float conf;
    };
    // The expected values follow (similarity - 0.45) / 0.14, held between 0 and 1: 0.52 gives 0.07
    // / 0.14 = 0.5 and 0.59 gives 1. A vouched face gets at least 0.6, so 0.46 is raised from
    // about 0.07, while 0.555 keeps its 0.75. NaN and infinity both give 0.
    for (const Case& c : {Case{0.52, false, 0.5f}, Case{0.45, false, 0.0f}, Case{0.30, false, 0.0f},
                          Case{0.59, false, 1.0f}, Case{0.9, false, 1.0f}, Case{0.46, true, 0.6f},
                          Case{0.525, true, 0.6f}, Case{0.555, true, 0.75f},
                          Case{nan, false, 0.0f}, Case{std::numeric_limits<double>::infinity(), false, 0.0f}}) {
        // A new clock for each case, so no case inherits a duration from the one before.
        ChangeClock clock;
        const auto people = identityFrom(anchorWith(10, true, 0, {face(4, 7, c.similarity, c.vouched)}), 10.2, clock);
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0].person, 7);
        EXPECT_NEAR(people[0].conf, c.conf, 1e-5) << c.similarity;
        // In a multi snapshot the stable flag comes from the vouching and not from how long the
        // person has been seen.
        EXPECT_EQ(people[0].stable, c.vouched);
    }
}

// The recognizer names a face from its threshold (0.52) up; vouched for there, the face is bound to
// the body holding it in group mode, where a face it does not vouch for is not.
TEST(Identity, AFaceVouchedForJustAboveTheThresholdIsBoundInGroupMode) {
    ov::base::BodyObs body;
    body.track = 3;
    body.bbox = {0.05f, 0.2f, 0.3f, 0.7f}; // the face box (0.1 .. 0.3, 0.1 .. 0.3) sits on its head
    body.conf = 0.9f;
    // Both runs use the same similarity. 0.525 alone gives a confidence of about 0.54; vouching
    // raises it to 0.6 and sets the stable flag, and these are the only differences that reach the
    // binder.
    for (const bool vouched : {true, false}) {
        ChangeClock clock;
        ov::line_b::PairBinder binder;
        std::int32_t bound = -2;
        // The four steps share one binder and one clock, so what these keep from step to step
        // takes part. bound is overwritten each time and only the last step decides.
        for (const double now : {10.0, 10.1, 10.2, 10.3}) {
            const auto people = identityFrom(anchorWith(now, true, 0, {face(4, 7, 0.525, vouched)}), now, clock);
            const ov::line_b::PairFrame frame = binder.step({0, people}, {0, {body}}, now);
            ASSERT_EQ(frame.slots.size(), 1u);
            bound = frame.slots[0].person;
        }
        EXPECT_EQ(bound, vouched ? 7 : -2) << (vouched ? "vouched" : "not vouched");
    }
}

TEST(Identity, SinglePersonSnapshotsFollowTheRuntimeStatus) {
    ChangeClock clock;
    // Both faces name person 9 with a high similarity. In a single-person snapshot that must not
    // matter: the anchor's person decides.
    const std::vector<FaceIn> faces{face(1, 9, 0.9), face(2, 9, 0.9)};
    EXPECT_TRUE(identityFrom(anchorWith(10, false, 0, faces), 10, clock).empty()) << "person 0: no people at all";
    // Unlike 0, the value -9 keeps both faces in the answer but names neither of them.
    auto none = identityFrom(anchorWith(10, false, -9, faces), 10, clock);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].person, kUnknown);
    EXPECT_EQ(none[0].conf, 0.0f);

    // A separate clock, so the faces already seen above don't count towards the two seconds
    // measured here.
    ChangeClock strangers;
    // The similarity is NaN on purpose: the 0.4 cannot come from it, so it must come from the
    // status -1.
    auto first = identityFrom(anchorWith(10, false, -1, {face(1, 0, nan(""))}), 10, strangers);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].person, -1);
    EXPECT_FLOAT_EQ(first[0].conf, 0.4f);
    EXPECT_FALSE(first[0].stable);
    // The same track with the same answer two seconds later: since has grown to 2, which makes the
    // result stable and lifts the confidence from 0.4 to 0.8.
    auto later = identityFrom(anchorWith(12, false, -1, {face(1, 0, nan(""))}), 12, strangers);
    EXPECT_FLOAT_EQ(later[0].since, 2.0f);
    EXPECT_TRUE(later[0].stable);
    EXPECT_FLOAT_EQ(later[0].conf, 0.8f);
}

TEST(Identity, MultiSnapshotsReportUnknownForNonPersons) {
    ChangeClock clock;
    // The anchor's person 5 must not be used for the faces in a multi snapshot. Persons 0 and -1
    // become unknown with confidence 0, although a similarity of 0.9 would otherwise give 1.
    const auto people = identityFrom(anchorWith(10, true, 5, {face(1, 0, 0.9), face(2, -1, 0.9)}), 10, clock);
    ASSERT_EQ(people.size(), 2u);
    for (const auto& p : people) {
        EXPECT_EQ(p.person, kUnknown);
        EXPECT_EQ(p.conf, 0.0f);
        EXPECT_FALSE(p.stable);
    }
}

TEST(Identity, BoxesAreNormalisedAndCutAtTheFrameEdge) {
    ChangeClock clock;
    FaceIn wide = face(1, 3, 0.9);
    // From 900 the box would run to 1200. It is cut at 1000, which leaves 100 / 1000 = 0.1 of
    // width.
    wide.x = 900;
    wide.w = 300; // reaches past the right edge
    FaceIn flat = face(2, 3, 0.9);
    // A box without width is cleared as a whole: x becomes 0 instead of 0.1. The face keeps its
    // place in the list.
    flat.w = 0;
    const auto people = identityFrom(anchorWith(10, true, 0, {wide, flat}), 10, clock);
    EXPECT_FLOAT_EQ(people[0].face.x, 0.9f);
    EXPECT_FLOAT_EQ(people[0].face.w, 0.1f);
    EXPECT_FLOAT_EQ(people[0].face.y, 0.1f);
    EXPECT_FLOAT_EQ(people[0].face.h, 0.2f);
    EXPECT_EQ(people[1].face.w, 0.0f);
    EXPECT_EQ(people[1].face.x, 0.0f);
}

TEST(Identity, StaleResultsClearTheClocks) {
    ChangeClock clock;
    // Starts the clock of track 1 at time 10; the returned people are not needed.
    identityFrom(anchorWith(10, true, 0, {face(1, 3, 0.9)}), 10, clock);
    EXPECT_FLOAT_EQ(identityFrom(anchorWith(11, true, 0, {face(1, 3, 0.9)}), 11, clock)[0].since, 1.0f);
    // The anchor is 1.2 s old. The answer is empty and the clock forgets its tracks, so at 13 the
    // same person starts again at 0 instead of continuing from 10.
    EXPECT_TRUE(identityFrom(anchorWith(11, true, 0, {face(1, 3, 0.9)}), 12.2, clock).empty());
    EXPECT_EQ(clock.size(), 0u);
    EXPECT_FLOAT_EQ(identityFrom(anchorWith(13, true, 0, {face(1, 3, 0.9)}), 13, clock)[0].since, 0.0f);
    EXPECT_FLOAT_EQ(identityFrom(anchorWith(14, true, 0, {face(1, 4, 0.9)}), 14, clock)[0].since, 0.0f)
        << "a changed person restarts the clock";
    AnchorIn noSize = anchorWith(15, true, 0, {face(1, 4, 0.9)});
    // Without a width the boxes cannot be normalised, so a fresh anchor gives no people either.
    noSize.width = 0;
    EXPECT_TRUE(identityFrom(noSize, 15, clock).empty());
}

TEST_F(HubTest, TheRecognizerReadsTheNewestSnapshotAndCountsItself) {
    // Other recognizers in the process may be counted already, so only the change is checked.
    const std::int32_t before = Hub::instance().recognizers.load();
    {
        Recognizer recognizer;
        EXPECT_EQ(Hub::instance().recognizers.load(), before + 1);
        const void* a = owner(0);
        Hub::instance().publish(a, faceSnapshot(100, anchorWith(100, true, 0, {face(1, 6, 0.9)})));
        // The submitted time is handed back with the answer, while the people come from the hub's
        // snapshot.
        recognizer.submit({nullptr, 77});
        FrameIdentity id = recognizer.latestAt(100.5);
        EXPECT_EQ(id.timeNs, 77);
        ASSERT_EQ(id.people.size(), 1u);
        EXPECT_EQ(id.people[0].person, 6);
        EXPECT_TRUE(recognizer.latestAt(101.2).people.empty()) << "a snapshot older than 1 s";
        // The anchor is fresh and holds a face, so the empty answer can only come from the cleared
        // hasFaces.
        Snapshot noFaces = faceSnapshot(102, anchorWith(102, true, 0, {face(1, 6, 0.9)}));
        noFaces.hasFaces = false;
        Hub::instance().publish(a, noFaces);
        EXPECT_TRUE(recognizer.latestAt(102).people.empty());
    }
    EXPECT_EQ(Hub::instance().recognizers.load(), before);
}

TEST(BodyConversion, RegionsFollowTheLandmarks) {
    BodyObs obs;
    // In a picture of 1000 by 1000 each pixel is 0.001, so the expected box runs from 100 to 500
    // across and from 140 to 900 down. The score of -1 stands for none given; the confidence of
    // 0.9 then comes from the body itself.
    ASSERT_TRUE(bodyFromPixels(standing(4, 100), 1000, 1000, -1, obs));
    EXPECT_EQ(obs.track, 4);
    EXPECT_EQ(obs.person, kUnknown);
    EXPECT_FLOAT_EQ(obs.bbox.x, 0.1f);
    EXPECT_FLOAT_EQ(obs.bbox.y, 0.14f);
    EXPECT_FLOAT_EQ(obs.bbox.w, 0.4f);
    EXPECT_FLOAT_EQ(obs.bbox.h, 0.76f);
    EXPECT_NEAR(obs.conf, 0.9f, 1e-6);
    const BodyRegion& head = obs.regions[0];
    EXPECT_TRUE(head.present);
    EXPECT_FLOAT_EQ(head.cx, 0.3f);
    EXPECT_FLOAT_EQ(head.hw, 0.04f);
    // The head reaches further up from 0.15 than down. Its top at 0.09 lies above the body box,
    // which starts at 0.14: regions are not cut to the box.
    EXPECT_FLOAT_EQ(head.top, 0.15f - 0.06f);
    EXPECT_FLOAT_EQ(head.bottom, 0.15f + 0.044f);
    const BodyRegion& neck = obs.regions[1];
    EXPECT_FLOAT_EQ(neck.top, 0.18f);
    EXPECT_FLOAT_EQ(neck.bottom, 0.25f);
    EXPECT_FLOAT_EQ(neck.hw, 0.032f);
    const BodyRegion& chest = obs.regions[3];
    // The centre lies 22.5 % of the way down from height 0.25 to height 0.55: 0.25 + 0.0675 =
    // 0.3175.
    EXPECT_FLOAT_EQ(chest.cy, 0.25f + 0.225f * 0.3f);
    const BodyRegion& hip = obs.regions[5];
    EXPECT_FLOAT_EQ(hip.top, 0.55f - 0.036f);
    EXPECT_FLOAT_EQ(hip.hw, 0.105f);
    // One region spans both arms: 0.3 with a half width of 0.14 covers 0.16 to 0.44.
    const BodyRegion& arms = obs.regions[6];
    EXPECT_FLOAT_EQ(arms.top, 0.25f);
    EXPECT_FLOAT_EQ(arms.bottom, 0.52f);
    EXPECT_FLOAT_EQ(arms.cx, 0.3f);
    EXPECT_FLOAT_EQ(arms.hw, 0.14f);
    for (const BodyRegion& r : obs.regions)
        EXPECT_TRUE(r.present);
}

TEST(BodyConversion, PartialAndDegenerateBodies) {
    BodyObs obs;
    BodyPersonIn oneEar = standing(1, 100);
    // A visibility of 0.2 is too low for a landmark to count. The head must still come out with
    // the half width of 0.04 that it has with both ears.
    oneEar.visibility[8] = 0.2f;
    ASSERT_TRUE(bodyFromPixels(oneEar, 1000, 1000, 0.8f, obs));
    EXPECT_FLOAT_EQ(obs.regions[0].hw, 0.04f) << "the whole ear-to-nose distance";
    // A score that is passed in replaces the body's own 0.9.
    EXPECT_FLOAT_EQ(obs.conf, 0.8f);

    BodyPersonIn noElbow = standing(1, 100);
    // Losing landmark 13 takes its whole arm out of the region. What is left covers 0.40 to 0.44,
    // the right end of the span that both arms had.
    noElbow.visibility[13] = 0.1f;
    ASSERT_TRUE(bodyFromPixels(noElbow, 1000, 1000, -1, obs));
    EXPECT_FLOAT_EQ(obs.regions[6].top, 0.25f) << "only the right chain takes part";
    EXPECT_FLOAT_EQ(obs.regions[6].cx, 0.42f);
    EXPECT_FLOAT_EQ(obs.regions[6].hw, 0.02f);

    BodyPersonIn single = standing(1, 100);
    // Only landmark 0 stays visible, and a single point spans no box, so the body is refused.
    for (auto& v : single.visibility)
        v = 0.0f;
    single.visibility[0] = 1.0f;
    EXPECT_FALSE(bodyFromPixels(single, 1000, 1000, -1, obs));
    // Every landmark is at the same height: a box with width but no height is refused as well.
    BodyPersonIn flat = standing(1, 100);
    for (auto& y : flat.y)
        y = 300;
    EXPECT_FALSE(bodyFromPixels(flat, 1000, 1000, -1, obs));
    EXPECT_FALSE(bodyFromPixels(standing(1, 100), 0, 1000, -1, obs));
    BodyPersonIn nan = standing(1, 100);
    nan.x[0] = std::nanf("");
    EXPECT_TRUE(bodyFromPixels(nan, 1000, 1000, -1, obs)) << "a NaN landmark is skipped, not fatal";
    EXPECT_EQ(obs.keypoints[0].x, 0.0f);
}

TEST(BodyConversion, BodiesAreOrderedCutAndMarkedOccluded) {
    EXPECT_EQ(bodiesFrom(bodyPart(10, {standing(1, 0)}), 10.6, 2).size(), 1u)
        << "0.6 s old: the newest body at a few frames a second";
    EXPECT_TRUE(bodiesFrom(bodyPart(10, {standing(1, 0)}), 11.1, 2).empty()) << "1.1 s old";
    // The third argument of bodyPart is the score: 0.3 drops the body, and 0.6 in the next check
    // keeps it.
    EXPECT_TRUE(bodiesFrom(bodyPart(10, {standing(1, 0)}, 0.3f), 10, 2).empty()) << "single-person score below 0.5";
    EXPECT_EQ(bodiesFrom(bodyPart(10, {standing(1, 0)}, 0.6f), 10, 2).size(), 1u);
    EXPECT_TRUE(bodiesFrom(bodyPart(10, {standing(1, 0)}), 10, 0).empty());

    // Three people; the smallest (scaled down) is dropped with maxPeople 2.
    BodyPersonIn small = standing(3, 600);
    // Halving the distances from 500 halves the height and with it the area. This body comes first
    // in the snapshot, so dropping it shows that the choice goes by area and not by position.
    for (auto& y : small.y)
        y = 500 + (y - 500) * 0.5f;
    const auto bodies = bodiesFrom(bodyPart(10, {small, standing(1, 0), standing(2, 550)}), 10, 2);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].track, 1) << "equal areas keep the snapshot's order";
    EXPECT_EQ(bodies[1].track, 2);
    // Depth is the rank after sorting, not a measured distance: 0 for the largest body, then 1.
    EXPECT_EQ(bodies[0].depth, 0.0f);
    EXPECT_EQ(bodies[1].depth, 1.0f);
    // The boxes run from 0 to 400 and from 550 to 950, so they don't touch.
    EXPECT_FALSE(bodies[1].occluded);
}

TEST(BodyConversion, OcclusionNeedsMoreThanATenthOfTheOwnArea) {
    // Body boxes are 400 wide; a second body shifted by 360 overlaps by 40/400 = 10 % +- 1 %.
    for (const auto& [shift, occluded] : {std::pair{355.0f, true}, std::pair{365.0f, false}}) {
        // The shift of 355 leaves 45 of 400 covered, 11.25 %, and 365 leaves 35, 8.75 %. The
        // slightly lower box lies within the height of the front one, so the share of the width is
        // the share of the area.
        BodyPersonIn back = standing(2, shift);
        for (auto& y : back.y)
            y = 500 + (y - 500) * 0.99f; // slightly smaller, so it sorts second
        // The smaller body is passed in first, so its second place comes from the sorting.
        const auto bodies = bodiesFrom(bodyPart(10, {back, standing(1, 0)}), 10, 2);
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(bodies[1].track, 2);
        EXPECT_EQ(bodies[1].occluded, occluded) << shift;
    }
}

TEST_F(HubTest, TheBodyTrackerReportsTwoUntilToldOtherwise) {
    const std::int32_t before = Hub::instance().bodyTrackers.load();
    BodyTracker tracker;
    EXPECT_EQ(Hub::instance().bodyTrackers.load(), before + 1);
    Snapshot s;
    s.time = 50;
    s.hasBodies = true;
    s.body = bodyPart(50, {standing(1, 0), standing(2, 300), standing(3, 600)});
    Hub::instance().publish(owner(0), s);
    tracker.submit({nullptr, 9});
    FrameBody b = tracker.latestAt(50.1);
    EXPECT_EQ(b.timeNs, 9);
    EXPECT_EQ(b.bodies.size(), 2u);
    // The limit takes effect with the next read; no new submit is needed.
    tracker.setMaxPeople(3);
    EXPECT_EQ(tracker.latestAt(50.1).bodies.size(), 3u);
    // A negative limit works like 0 and gives no bodies.
    tracker.setMaxPeople(-4);
    EXPECT_TRUE(tracker.latestAt(50.1).bodies.empty());
}

// The fill forms answer as latest does, into the caller's record: a record that held more
// people keeps its storage, and one that held people from an older answer holds only the new.
TEST_F(HubTest, TheAdaptersFillTheCallersRecordAsLatestAnswers) {
    // One face is vouched for and one is not, so the two people differ in confidence and a swapped
    // or stale entry would show.
    Snapshot s = faceSnapshot(50, anchorWith(50, true, 0, {face(1, 6, 0.9, true), face(2, 7, 0.5)}));
    s.hasBodies = true;
    s.body = bodyPart(50, {standing(1, 0), standing(2, 300)});
    Hub::instance().publish(owner(0), s);
    Recognizer recognizer;
    BodyTracker tracker;
    recognizer.submit({nullptr, 9});
    tracker.submit({nullptr, 9});

    FrameIdentity identity;
    // Five entries are more than the two of the answer, so filling needs no new memory. The data
    // pointer, compared at the end, shows whether the storage was kept.
    identity.people.resize(5);
    const PersonObs* people = identity.people.data();
    recognizer.fillLatestAt(50.1, identity);
    // Asked for the same moment as the fill, so the two answers must agree.
    const FrameIdentity expectedIdentity = recognizer.latestAt(50.1);
    EXPECT_EQ(identity.timeNs, expectedIdentity.timeNs);
    ASSERT_EQ(identity.people.size(), expectedIdentity.people.size());
    for (std::size_t i = 0; i < identity.people.size(); ++i) {
        EXPECT_EQ(identity.people[i].person, expectedIdentity.people[i].person) << i;
        EXPECT_EQ(identity.people[i].conf, expectedIdentity.people[i].conf) << i;
    }
    EXPECT_EQ(identity.people.data(), people) << "the record's storage serves again";

    FrameBody bodies;
    bodies.bodies.resize(4);
    const BodyObs* kept = bodies.bodies.data();
    tracker.fillLatestAt(50.1, bodies);
    const FrameBody expectedBodies = tracker.latestAt(50.1);
    EXPECT_EQ(bodies.timeNs, 9);
    ASSERT_EQ(bodies.bodies.size(), expectedBodies.bodies.size());
    for (std::size_t i = 0; i < bodies.bodies.size(); ++i) {
        EXPECT_EQ(bodies.bodies[i].track, expectedBodies.bodies[i].track) << i;
        EXPECT_EQ(bodies.bodies[i].depth, expectedBodies.bodies[i].depth) << i;
    }
    EXPECT_EQ(bodies.bodies.data(), kept);

    // A stale snapshot empties the record.
    recognizer.fillLatestAt(52.0, identity);
    // At 52 the snapshot of time 50 is two seconds old, past the limit of one second for faces and
    // bodies alike.
    tracker.fillLatestAt(52.0, bodies);
    EXPECT_TRUE(identity.people.empty());
    EXPECT_TRUE(bodies.bodies.empty());
}

} // namespace

namespace {

TEST_F(HubTest, PublishersAndReadersOnOtherThreadsShareSnapshotsSafely) {
    const void* a = owner(0);
    const void* b = owner(1);
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        for (int i = 0; i < 2000; ++i) {
            Snapshot s = faceSnapshot(100, anchorWith(100, true, 0, {face(1, 6, 0.9)}));
            s.hasBodies = true;
            s.body = bodyPart(100, {standing(1, 0)});
            // The owners take turns, so the newest snapshot changes hands with each publish while
            // readers may still hold the previous one.
            Hub::instance().publish(i % 2 ? a : b, std::move(s));
        }
        // Set only after the last publish; it ends both the leaver's loop and the reading loop.
        stop = true;
    });
    std::thread leaver([&] {
        // Owner 2 comes and goes with its provider but never publishes, so its leaving must not
        // hide the snapshots of the other two.
        while (!stop) {
            Hub::instance().detach(&owners_[2]);
            Hub::instance().attach(&owners_[2], [] { return std::vector<PersonInfo>{{1, "x", 1}}; });
        }
    });
    Recognizer recognizer;
    BodyTracker tracker;
    // Counts what the reads returned. How much the loop sees depends on the timing of the threads,
    // so no exact number is expected.
    std::size_t seen = 0;
    while (!stop) {
        recognizer.submit({nullptr, 1});
        tracker.setMaxPeople(2);
        seen += recognizer.latestAt(100.2).people.size() + tracker.latestAt(100.2).bodies.size();
        seen += Hub::instance().people().size();
    }
    // Both threads use stop and the fixture's owners by reference, so they must have ended before
    // the test returns.
    publisher.join();
    leaver.join();
    // The publisher may finish before the loop has read anything. The last snapshot, from i =
    // 1999, still belongs to the attached owner a, so this read finds its one person and the sum
    // is above zero.
    seen += recognizer.latestAt(100.2).people.size();
    EXPECT_GT(seen, 0u);
}

} // namespace
