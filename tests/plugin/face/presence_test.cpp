#include "face/presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ov_live {
namespace {

Box square(float cx, float cy, float size) {
    return {cx - size / 2, cy - size / 2, size, size};
}

// Feeds one frame per step on a 960 x 540 frame and returns the status right after.
struct GateDriver {
    SoloGate gate;
    double now = 100.0;
    GateDriver() { gate.setPreferredFeeder(face); }
    SoloStatus step(const std::vector<Box>& boxes, double dt = 0.125) {
        now += dt;
        EXPECT_TRUE(gate.feed(face, gate.generation(), now, boxes, 960, 540));
        return gate.status(now);
    }
};

TEST(SoloPresence, SecondFaceCountsOnceItMovesAndLatchesAfterThreeSeconds) {
    GateDriver d;
    const Box main = square(300, 270, 120);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.step({main}).state, kSolo);
    // A still second face beside the streamer: solo stays.
    EXPECT_EQ(d.step({main, square(700, 270, 110)}).state, kSolo);
    // It moves by more than 15 % of its size: unsure, group after 3 s.
    SoloStatus s = d.step({main, square(720, 270, 110)});
    EXPECT_EQ(s.state, kUnsure);
    EXPECT_EQ(s.otherFaces, 1u);
    for (int i = 0; i < 23; ++i)
        s = d.step({main, square(720, 270, 110)});
    EXPECT_EQ(s.state, kUnsure);
    s = d.step({main, square(720, 270, 110)}); // 3.0 s after it first counted
    EXPECT_EQ(s.state, kGroup);
    EXPECT_TRUE(s.groupLatched);
    // It leaves: the latch holds for 1.5 s.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(d.step({main}).state, kUnsure) << i;
    s = d.step({main});
    EXPECT_EQ(s.state, kSolo);
    EXPECT_TRUE(s.soloRestarted);
    EXPECT_EQ(s.soloBreaks, 1u);
}

TEST(SoloPresence, FlickeringFaceNeverLatches) {
    GateDriver d;
    const Box main = square(300, 270, 120);
    d.step({main});
    d.step({main, square(700, 270, 110)});
    for (int i = 0; i < 5; ++i)
        d.step({main, square(720, 270, 110)});
    for (int i = 0; i < 6; ++i)
        d.step({main}); // gone for 0.6 s
    const SoloStatus s = d.step({main});
    EXPECT_FALSE(s.groupLatched);
    EXPECT_EQ(s.state, kSolo);
}

TEST(SoloPresence, PosterFaceIsIgnoredAndSmallFacesNeverCount) {
    GateDriver d;
    const Box streamer = square(300, 270, 120);
    const Box poster = square(750, 150, 100);
    SoloStatus s;
    for (int i = 0; i < 100; ++i)
        s = d.step({poster, i % 2 ? streamer : square(330, 270, 120)});
    EXPECT_EQ(s.state, kSolo);
    EXPECT_EQ(s.otherFaces, 0u);
    // A moving face smaller than 0.4 x the main face never counts.
    GateDriver e;
    for (int i = 0; i < 50; ++i)
        s = e.step({streamer, square(700.0f + static_cast<float>(i % 2) * 30.0f, 270, 45)});
    EXPECT_EQ(s.otherFaces, 0u);
    EXPECT_EQ(s.state, kSolo);
}

TEST(SoloPresence, GapsFreezeTimersAndCountOneDeparture) {
    GateDriver d;
    const Box main = square(300, 270, 120);
    d.step({main});
    d.step({main});
    SoloStatus s = d.step({main}, 2.0);
    EXPECT_EQ(s.state, kSolo);
    EXPECT_EQ(s.soloBreaks, 1u);
    EXPECT_EQ(s.faceCount, 1u);
}

TEST(SoloPresence, NoFacesMeansStateNoneAndGrowingAbsence) {
    GateDriver d;
    d.step({square(300, 270, 120)});
    SoloStatus s = d.step({});
    EXPECT_EQ(s.state, kNone);
    EXPECT_FALSE(s.hasMain);
    EXPECT_NEAR(s.nonSoloTime, 0.125, 1e-9);
    s = d.step({});
    EXPECT_NEAR(s.nonSoloTime, 0.25, 1e-9);
    EXPECT_FALSE(s.mainPresent);
}

TEST(SoloGate, RefusesStaleStampsTimesAndFeeders) {
    SoloGate gate;
    const std::vector<Box> one = {square(300, 270, 120)};
    EXPECT_FALSE(gate.feed(face, 1, 1.0, one, 960, 540)); // no feeder preferred or active yet
    gate.setPreferredFeeder(face);
    EXPECT_FALSE(gate.feed(none, 1, 1.0, one, 960, 540));
    EXPECT_FALSE(gate.feed(face, 1, 1.0, one, 0, 540));
    EXPECT_FALSE(gate.feed(face, 2, 1.0, one, 960, 540));
    EXPECT_TRUE(gate.feed(face, 1, 1.0, one, 960, 540));
    EXPECT_FALSE(gate.feed(face, 1, 1.0, one, 960, 540)); // same time
    // Hand-over: the face worker keeps feeding until the geometry worker delivers.
    gate.setPreferredFeeder(geometry);
    EXPECT_TRUE(gate.feed(face, 1, 1.1, one, 960, 540));
    EXPECT_TRUE(gate.feed(geometry, 1, 1.2, one, 960, 540));
    EXPECT_FALSE(gate.feed(face, 1, 1.3, one, 960, 540));
    gate.reset();
    EXPECT_FALSE(gate.feed(geometry, 1, 1.4, one, 960, 540));
    EXPECT_EQ(gate.status(1.4).state, kStale);
    EXPECT_TRUE(gate.feed(geometry, 2, 1.4, one, 960, 540));
}

TEST(SoloGate, StatusFreshnessAndPresenceFrame) {
    SoloGate gate;
    EXPECT_FALSE(gate.status(0.0).fresh);
    EXPECT_EQ(gate.status(0.0).state, kStale);
    gate.setPreferredFeeder(face);
    SoloResult r;
    // 1920 x 1080: scale 0.5; a 50-pixel box becomes 25 (1.5 x 25 < 38) and is ignored.
    ASSERT_TRUE(gate.feed(face, 1, 10.0, {square(200, 200, 50), square(1000, 500, 300)}, 1920, 1080, &r));
    EXPECT_EQ(r.trackCount, 1);
    EXPECT_EQ(r.mainIndex, 1);
    ASSERT_EQ(r.tracks.size(), 1u);
    EXPECT_EQ(r.tracks[0].index, 1);
    EXPECT_FLOAT_EQ(r.tracks[0].box[2], 150.0f);
    EXPECT_TRUE(gate.status(11.5).fresh);
    const SoloStatus old = gate.status(11.6);
    EXPECT_FALSE(old.fresh);
    EXPECT_EQ(old.state, kStale);
    EXPECT_EQ(old.faceCount, 1u);
}

TEST(SoloGate, ASlowFeedStaysFreshForTwoOfItsIntervals) {
    // Feeds 2.5 s apart (a render rate of about one frame a second): the status stays fresh
    // between them; once the feeds stop it goes stale after two intervals, and never later than
    // two of the longest counted intervals.
    const struct {
        double interval;
        double freshUntil;
    } cases[] = {{0.5, 1.5}, {2.5, 5.0}, {4.0, 8.0}, {20.0, 10.0}};
    for (const auto& c : cases) {
        SoloGate gate;
        gate.setPreferredFeeder(face);
        ASSERT_TRUE(gate.feed(face, 1, 10.0, {square(1000, 500, 300)}, 1920, 1080, nullptr));
        ASSERT_TRUE(gate.feed(face, 1, 10.0 + c.interval, {square(1000, 500, 300)}, 1920, 1080, nullptr));
        const double fed = 10.0 + c.interval;
        EXPECT_TRUE(gate.status(fed + c.freshUntil - 0.01).fresh) << c.interval;
        EXPECT_FALSE(gate.status(fed + c.freshUntil + 0.01).fresh) << c.interval;
    }
}

TEST(SoloGate, ABusyFeedersDelayIsAddedToItsFreshness) {
    // A feeder busy all the time delivers each capture as late as its analysis took, nearly one of
    // its intervals: just before the next delivery the last capture is an interval plus that delay
    // old. The delay counts up to 5 s; a delay that is not a number counts as none.
    const struct {
        double interval;
        double delay;
        double freshUntil; // after the second capture
    } cases[] = {{0.9, 1.2, 1.8 + 1.2}, {0.9, 0.0, 1.8},  {0.5, 0.4, 1.5 + 0.4},   {2.5, 2.4, 5.0 + 2.4},
                 {1.0, 9.0, 2.0 + 5.0}, {1.0, -1.0, 2.0}, {1.0, std::nan(""), 2.0}};
    for (const auto& c : cases) {
        SoloGate gate;
        gate.setPreferredFeeder(face);
        ASSERT_TRUE(gate.feed(face, 1, 10.0, {square(1000, 500, 300)}, 1920, 1080, nullptr, c.delay));
        const double fed = 10.0 + c.interval;
        ASSERT_TRUE(gate.feed(face, 1, fed, {square(1000, 500, 300)}, 1920, 1080, nullptr, c.delay));
        EXPECT_TRUE(gate.status(fed + c.freshUntil - 0.01).fresh) << c.interval << " " << c.delay;
        EXPECT_FALSE(gate.status(fed + c.freshUntil + 0.01).fresh) << c.interval << " " << c.delay;
        // A busy feeder's next capture arrives an interval and a delay after this one.
        if (c.delay > 0.0) {
            EXPECT_TRUE(gate.status(fed + c.interval + std::min(c.delay, 5.0)).fresh) << c.interval << " " << c.delay;
        }
    }
}

TEST(SoloWeights, RampsAtMostHalfAStep) {
    SoloWeights w;
    SoloStatus group;
    group.fresh = true;
    group.groupLatched = true;
    EXPECT_EQ(w.stepPortrait(0.0, true, group), 0.0f);
    EXPECT_NEAR(w.stepPortrait(0.1, false, group), 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(w.stepPortrait(2.1, false, group), 5.0f / 6.0f, 1e-6);
    SoloStatus stale;
    EXPECT_NEAR(w.stepPortrait(2.2, true, stale), 0.5f, 1e-6);
    EXPECT_EQ(w.output[0], w.portrait);
}

} // namespace
} // namespace ov_live
