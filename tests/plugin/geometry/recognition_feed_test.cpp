// The single-streamer recognition feed and the two-person face-track binder of the face geometry
// worker.
#include "geometry/anchor_feed.h"
#include "geometry/pair_face_binder.h"

#include <gtest/gtest.h>

namespace {

using orvane::anchor::Feed;
using orvane::multi::Binder;
using orvane::multi::Face;

// Each pair in tracks is (index, id), where index is the position of a detection in the list
// handed to detect(). The fixed 2 transitions come back unchanged in the live frame checked below.
ov_live::SoloResult presence(std::uint8_t state, std::int32_t main, std::vector<std::pair<int, int>> tracks = {}) {
    ov_live::SoloResult r;
    r.state = state;
    r.mainTrackId = main;
    r.transitions = 2;
    for (const auto& [index, id] : tracks) {
        ov_live::FaceTrack t;
        t.index = index;
        t.id = id;
        r.tracks.push_back(t);
    }
    return r;
}

TEST(Feed, DetectionsGetTheirTrackIds) {
    Feed feed;
    std::vector<std::uint32_t> trackOf;
    // Of three detections, index 1 gets track 5 and index 0 gets track 8. Index 2 has no track and
    // reads 0, while 4 and -1 point outside the list and are ignored.
    feed.detect(1.0, presence(1, 5, {{1, 5}, {0, 8}, {4, 9}, {-1, 3}}), 3, trackOf);
    EXPECT_EQ(trackOf, (std::vector<std::uint32_t>{8, 5, 0}));
    EXPECT_EQ(feed.mainTrack(), 5u);
}

TEST(Feed, ARecognitionIsDeliveredOnceWithTheNextLiveFrame) {
    Feed feed;
    std::vector<std::uint32_t> trackOf;
    feed.detect(1.0, presence(1, 5, {{0, 5}}), 1, trackOf);
    feed.recognised(5, 7, 30.0);
    const auto frame = feed.frame(1.0);
    EXPECT_TRUE(frame.recognized);
    EXPECT_EQ(frame.person, 7);
    EXPECT_EQ(frame.until, 30.0);
    EXPECT_EQ(frame.mainTrack, 5);
    EXPECT_EQ(frame.transitions, 2);
    EXPECT_EQ(frame.tracks, (std::vector<std::uint32_t>{5}));
    // Taking the first frame used the recognition up. Without one, person reads -9 and until reads
    // 1e18, so a reader has to look at recognized before using either.
    const auto next = feed.frame(1.1);
    EXPECT_FALSE(next.recognized);
    EXPECT_EQ(next.person, -9);
    EXPECT_EQ(next.until, 1e18);
}

TEST(Feed, InterruptionsDropThePendingRecognition) {
    struct Case {
        const char* name;
        double t;
        ov_live::SoloResult solo;
        bool noFace, interrupted, mainChanged;
    };
    // Every row is applied to a feed that saw main track 5 at 1.0 and holds a recognition for it.
    // The two time rows keep the same presence, so the clock alone interrupts them: 2 s forward or
    // 0.5 s back, against the 0.1 s of the other rows.
    const Case cases[] = {
        {"unsure", 1.1, presence(2, 0), false, true, false},
        {"group", 1.1, presence(3, 0), false, true, false},
        {"stale", 1.1, presence(4, 0), false, true, false},
        {"no face", 1.1, presence(0, 0), true, false, false},
        {"time jump", 3.0, presence(1, 5), false, true, false},
        {"time backwards", 0.5, presence(1, 5), false, true, false},
        {"main changed", 1.1, presence(1, 6), false, false, true},
    };
    for (const Case& c : cases) {
        Feed feed;
        std::vector<std::uint32_t> trackOf;
        feed.detect(1.0, presence(1, 5), 0, trackOf);
        feed.recognised(5, 7, 30.0);
        const auto flags = feed.detect(c.t, c.solo, 0, trackOf);
        EXPECT_EQ(flags.noFace, c.noFace) << c.name;
        EXPECT_EQ(flags.interrupted, c.interrupted) << c.name;
        EXPECT_EQ(flags.mainChanged, c.mainChanged) << c.name;
        EXPECT_FALSE(feed.pending) << c.name;
    }
    Feed first;
    std::vector<std::uint32_t> trackOf;
    // Going from no main track to 5 is not a change of main face, so the flag needs an earlier,
    // different track.
    EXPECT_FALSE(first.detect(1.0, presence(1, 5), 0, trackOf).mainChanged) << "a first main track after none";
    Feed steady;
    steady.detect(1.0, presence(1, 5), 0, trackOf);
    steady.recognised(5, 7, 30.0);
    steady.detect(1.1, presence(1, 5), 0, trackOf);
    EXPECT_TRUE(steady.pending) << "the same main face keeps it";
    // A reset drops the pending result and puts state back to 4, the value the stale row above
    // uses.
    steady.reset();
    EXPECT_FALSE(steady.pending);
    EXPECT_EQ(steady.state, 4);
    EXPECT_EQ(steady.person, 7) << "person and until survive a reset";
}

// Faces are square and share one y, so the distance between two of them is the difference of their
// x values.
Face face(std::uint32_t track, float x, float size = 100.0f) {
    return {track, x, 100.0f, size, size};
}

Binder enabled() {
    Binder b;
    b.enabled = true;
    return b;
}

// Binds track to person once the track has been steady for two frames.
void bindTrack(Binder& b, double& t, const std::vector<Face>& faces, std::uint32_t track, std::int32_t person) {
    // A track's first frame counts as stable 0 and later ones add one, so three frames bring a new
    // track to 2, which is enough to bind.
    for (int i = 0; i < 3; ++i) {
        t += 0.1;
        b.observe(t, faces);
    }
    // The ticket is read right before use, so it is current. t is a reference, which lets the
    // caller carry on from the time of the last frame.
    b.result(t, track, b.ticket(track), person, t + 10);
}

TEST(PairFaceBinder, ResultsBindSteadyTracksAndRulesBreakThem) {
    Binder b = enabled();
    double t = 1.0;
    b.observe(t, {face(1, 0)});
    // One frame leaves the track at stable 0, so the result is refused even though its ticket is
    // fresh.
    b.result(t, 1, b.ticket(1), 7, t + 10);
    EXPECT_EQ(b.applied(t, 1), 0) << "a new person needs a steady track";
    bindTrack(b, t, {face(1, 0)}, 1, 7);
    EXPECT_EQ(b.applied(t, 1), 7);

    t += 0.1;
    b.observe(t, {face(1, 20)}); // 0.2 of its size: kept
    EXPECT_EQ(b.applied(t, 1), 7);
    // One frame at the start, three in bindTrack and this one make counts 0 to 4; a small move
    // does not restart the count.
    EXPECT_EQ(b.states().at(1).stable, 4);
    t += 0.1;
    b.observe(t, {face(1, 80)}); // 0.6 of its size: dropped
    EXPECT_EQ(b.applied(t, 1), 0);

    bindTrack(b, t, {face(1, 80)}, 1, 7);
    ASSERT_EQ(b.applied(t, 1), 7);
    b.observe(t + 1.6, {face(1, 80)});
    EXPECT_EQ(b.applied(t + 1.6, 1), 0) << "a time gap drops every binding";
}

TEST(PairFaceBinder, StaleTicketsAndConflictsAreRefused) {
    Binder b = enabled();
    double t = 1.0;
    bindTrack(b, t, {face(1, 0)}, 1, 7);
    ASSERT_EQ(b.applied(t, 1), 7);
    // Kept from before the conflict: the unbinding below moves the track to a new serial, which
    // this ticket no longer matches.
    const auto old = b.ticket(1);
    b.result(t, 1, b.ticket(1), 4, t + 10);
    EXPECT_EQ(b.applied(t, 1), 0) << "person 4 on a track bound to 7 unbinds it";
    b.result(t, 1, old, 4, t + 10);
    EXPECT_EQ(b.states().at(1).person, 0) << "the old serial is stale";
    b.result(t, 1, b.ticket(1), 4, t + 10);
    EXPECT_EQ(b.applied(t, 1), 4) << "the next result for 4 with a fresh ticket";
    // Working on a copy leaves b bound to person 4 for the checks further down.
    Binder other = b;
    other.reset();
    other.observe(t, {face(1, 0)});
    other.result(t, 1, b.ticket(1), 4, t + 10);
    EXPECT_EQ(other.states().at(1).person, 0) << "a ticket of an earlier epoch";

    // The state keeps -1 while applied() reports 0, so states() is needed to tell this answer from
    // a track with no answer.
    b.result(t, 1, b.ticket(1), -1, t + 10);
    EXPECT_EQ(b.states().at(1).person, -1);
    EXPECT_EQ(b.applied(t, 1), 0);
    b.result(t, 1, b.ticket(1), -9, t + 10);
    EXPECT_EQ(b.states().at(1).person, -1) << "no result changes nothing";
}

TEST(PairFaceBinder, TwoTracksWithOnePersonShowNone) {
    Binder b = enabled();
    double t = 1.0;
    // 600 px apart at size 100 keeps the faces from being crowded, and bindTrack observes both, so
    // track 2 is steady too when its result arrives.
    const std::vector<Face> faces{face(1, 0), face(2, 600)};
    bindTrack(b, t, faces, 1, 7);
    ASSERT_EQ(b.applied(t, 1), 7);
    b.result(t, 2, b.ticket(2), 7, t + 10);
    EXPECT_EQ(b.applied(t, 1), 0);
    EXPECT_EQ(b.applied(t, 2), 0);
}

TEST(PairFaceBinder, CloseFacesAreCrowdedWithHysteresis) {
    // The same 110 px gives both answers: not crowded when reached fresh, still crowded after 50
    // px. At 90 px, faces that were not close before become crowded.
    for (const auto& [wasClose, distance, crowded] :
         {std::tuple{false, 110.0f, false}, std::tuple{true, 110.0f, true}, std::tuple{false, 90.0f, true}}) {
        Binder b = enabled();
        double t = 1.0;
        if (wasClose)
            b.observe(t, {face(1, 0), face(2, 50)});
        t += 0.1;
        b.observe(t, {face(1, 0), face(2, distance)});
        EXPECT_EQ(b.states().at(1).crowded, crowded) << distance << " " << wasClose;
    }
}

TEST(PairFaceBinder, AFaceTakingALostFacesPlaceIsUnbound) {
    Binder b = enabled();
    double t = 1.0;
    bindTrack(b, t, {face(1, 0), face(2, 150)}, 2, 7);
    ASSERT_EQ(b.applied(t, 2), 7);
    t += 0.1;
    // Face 2 itself has not moved, so the loss of its neighbour is what unbinds it.
    b.observe(t, {face(2, 150)}); // 1 vanished 150 px away, within two sizes
    EXPECT_EQ(b.applied(t, 2), 0);
}

TEST(PairFaceBinder, ADisabledBinderDoesNothing) {
    Binder b;
    b.observe(1.0, {face(1, 0)});
    EXPECT_TRUE(b.states().empty());
    EXPECT_EQ(b.applied(1.0, 1), 0);
}

TEST(PairSlots, TheTwoLargestTracksKeepOrTakeSlots) {
    std::array<bool, 2> restarted{};
    // Track 0 stands for an empty slot; 5 and 8 fill the two in order.
    auto slots = orvane::multi::assignPairSlots({0, 0}, 5, 8, restarted);
    EXPECT_EQ(slots, (std::array<std::uint32_t, 2>{5, 8}));
    slots = orvane::multi::assignPairSlots(slots, 5, 9, restarted); // 8 left, 9 is next
    EXPECT_EQ(slots, (std::array<std::uint32_t, 2>{5, 9}));
    EXPECT_EQ(restarted, (std::array<bool, 2>{false, true}));
    // Track 9 is now the largest but stays in slot 1, and slot 0 empties instead of 9 moving over.
    slots = orvane::multi::assignPairSlots(slots, 9, 0, restarted);
    EXPECT_EQ(slots, (std::array<std::uint32_t, 2>{0, 9}));
}

} // namespace

namespace {

TEST(PairFaceBinder, StatesOfLostTracksAreForgotten) {
    Binder b = enabled();
    // The tracks replace one another at the same place every 0.1 s, the last at 50.0. States must
    // not pile up over a long session of changing ids.
    for (std::uint32_t track = 1; track <= 500; ++track)
        b.observe(double(track) * 0.1, {face(track, 0)});
    EXPECT_EQ(b.states().size(), 1u);
    b.observe(60.0, {face(3, 0)});
    b.result(60.0, 3, b.ticket(3), 7, 70.0);
    EXPECT_EQ(b.applied(60.0, 3), 0) << "a returning track starts unbound and unsteady";
}

} // namespace
